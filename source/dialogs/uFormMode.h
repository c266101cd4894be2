#pragma once

// Whether a dialog creates a new item or edits an existing one.
enum class TFormMode { New, Edit };
