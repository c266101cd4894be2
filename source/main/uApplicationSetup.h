#pragma once

// What the program sets up once the application object exists, before its first window.
namespace ApplicationSetup {

// Names the application, chooses the icon theme for the whole process (where the platform names
// none, Tango: TImageList::UseFallbackIconTheme) and the language of the user texts
// (Language::InstallChosenLanguage). main() and the benchmarks that stand in for it call this.
void PrepareApplication();

} // namespace ApplicationSetup
