// The board's language module. It serves the option values of "Select
// Language" and "Select Keyboard Layout" (KV_SetupLanguage bytes 0 and 1) as
// language codes, and at boot, before the drivers start, makes the language
// saved in "Select Language" the platform language (PlatformLang), so that a
// language chosen in setup is the language of the next boot.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <Platform/Dxe/VariableStore.h>

namespace platform {

// The language code of an option value of the two questions (0 en-US,
// 1 de-DE, ... 14 ru-RU); nothing for a value that no option has.
std::optional<std::string> SetupLanguageCode(UINT8 Value);

// At boot: when KV_SetupLanguage holds a choice whose language differs from
// the platform language (an absent PlatformLang counts as en-US), writes
// PlatformLang with that code. A store without the variable (nothing saved
// yet) or with a value no option has keeps its platform language. Returns
// the code written, or nothing when nothing was written.
std::optional<std::string> ApplySavedLanguage(VariableStore &Variables);

// The language the setup pages are shown in when none is asked for: the
// platform language if it is one of Offered, else the first of Offered
// (en-US, the language every id has), else en-US.
std::string DisplayLanguage(const VariableStore &Variables, const std::vector<std::string> &Offered);

}  // namespace platform
