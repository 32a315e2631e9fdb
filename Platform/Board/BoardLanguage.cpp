#include "BoardLanguage.h"

#include <Guid/GlobalVariable.h>
#include <Guid/VariableNamespaces.h>

#include <algorithm>
#include <array>

namespace platform {

namespace {

// The option order of the two questions, which is not the order of the
// string packages (German comes second here, Danish second there).
constexpr std::array<const char *, 15> OptionLanguages = {
    "en-US", "de-DE", "es-ES", "it-IT", "fr-FR", "ja-JA", "pt-PT", "da-DA",
    "sv-SV", "nl-BE", "no-NO", "fi-FI", "zh-CN", "zh-TW", "ru-RU"};

constexpr const char *DefaultLanguage = "en-US";
constexpr UINT32 PlatformLangAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// A language code is short; a longer stored value is no code of ours.
constexpr size_t MaxCodeLength = 16;

// PlatformLang as text (up to its terminator), or nothing when absent or
// not a short text.
std::optional<std::string> PlatformLang(const VariableStore &Variables) {
  const Variable *Lang = Variables.Find(u"PlatformLang", GlobalVariableGuid);
  if (Lang == nullptr) {
    return std::nullopt;
  }
  auto End = std::find(Lang->Data.begin(), Lang->Data.end(), 0);
  if (End - Lang->Data.begin() > static_cast<std::ptrdiff_t>(MaxCodeLength)) {
    return std::nullopt;
  }
  return std::string(Lang->Data.begin(), End);
}

}  // namespace

std::optional<std::string> SetupLanguageCode(UINT8 Value) {
  if (Value >= OptionLanguages.size()) {
    return std::nullopt;
  }
  return std::string(OptionLanguages[Value]);
}

std::optional<std::string> ApplySavedLanguage(VariableStore &Variables) {
  const Variable *Saved = Variables.Find(u"KV_SetupLanguage", SetupVarGuid);
  if (Saved == nullptr || Saved->Data.empty()) {
    return std::nullopt;
  }
  std::optional<std::string> Code = SetupLanguageCode(Saved->Data[0]);
  if (!Code || *Code == PlatformLang(Variables).value_or(DefaultLanguage)) {
    return std::nullopt;
  }
  std::string Stored = *Code;
  if (Variables.Set(u"PlatformLang", &GlobalVariableGuid, PlatformLangAttributes, Stored.size() + 1,
                    Stored.c_str()) != EFI_SUCCESS) {
    return std::nullopt;  // the store refused it: the boot keeps its language
  }
  return Code;
}

std::string DisplayLanguage(const VariableStore &Variables, const std::vector<std::string> &Offered) {
  std::optional<std::string> Lang = PlatformLang(Variables);
  if (Lang && std::find(Offered.begin(), Offered.end(), *Lang) != Offered.end()) {
    return *Lang;
  }
  return Offered.empty() ? DefaultLanguage : Offered.front();
}

}  // namespace platform
