#pragma once

// Whether a form makes a new item or edits one that exists.
enum class TFormMode { New, Edit };
