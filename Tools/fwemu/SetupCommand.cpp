// fwemu setup: runs the setup forms driver's entry on the emulated DXE
// platform and shows the variables and package lists it left.
#include <Guid/FormSets.h>
#include <Guid/VariableNamespaces.h>
#include <Platform/Common/PeImage.h>
#include <Platform/Dxe/DxeBoot.h>
#include <Platform/Dxe/IfrForms.h>
#include <Platform/Dxe/ImageLoader.h>
#include <Protocol/FormSetHiiHandle.h>
#include <Protocol/HiiConfigAccess.h>
#include <SetupFormsDxe/SetupFormsDxe.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "Cli.h"
#include "Commands.h"
#include "SetupSystemInfo.h"
#include "SetupBrowserSteps.h"
#include "SetupBrowserFront.h"

namespace fwemu {

namespace {

struct SetupOptions {
  bool NoBrowser = false;
  std::string VarsFile;
  std::string CmosFile;  // empty: the upper CMOS bank starts all zero and is not kept
  bool DumpCmos = false;
  std::string ImageFile;  // empty: the driver linked into fwemu
  std::optional<std::vector<UINT8>> Capabilities;  // nothing: the default all-zero record
  bool CapabilitiesFail = false;
  std::optional<UINT8> PlatformQuery;
  std::string FactoryAccess = "0";
  std::optional<std::vector<UINT8>> HddOptions;
  std::optional<UINTN> FailFormset;
  bool EndOfDxe = false;
  bool BareVariables = false;
  bool NoBoardLanguage = false;
  bool DumpVars = false;
  bool DumpHii = false;
  bool DumpForms = false;
  std::string ExportHiiFile;  // empty: no export
  // --extract and --route calls, in order: (true for RouteConfig, the string).
  std::vector<std::pair<bool, std::string>> ConfigCalls;
  SystemInfoOptions SystemInfo;
  // --set, --callback, --save, --discard and the dialog answers.
  BrowserSteps Browser;
  BrowserOptions Screen;  // the forms browser itself
  bool BrowserOptionGiven = false;
  // The board's setup-entry module: --board-flags locked keeps the password
  // flags at the driver's zeros; --board-flag adds the flag bytes of
  // features the board has.
  bool BoardLocked = false;
  std::vector<platform::BoardSetupEntry::FlagByte> BoardFlags;
};

// STORE:OFFSET=VALUE, a flag byte the board may set.
std::optional<std::string> ParseBoardFlag(const std::string &Text, std::vector<platform::BoardSetupEntry::FlagByte> &Flags);

// The upper CMOS bank kept in a file between runs, as the battery keeps it
// across resets: 128 bytes, or no file yet (all zero). The file is held for
// the session (locked, a link followed to its target) like a variable store,
// read as any outside file is (never waiting on a fifo or a device), and
// saved through an exclusive temporary beside it.
std::optional<std::string> LoadCmos(const std::string &File, std::optional<platform::KeptFile> &Held,
                                    std::array<UINT8, 128> &Bytes) {
  std::string Error;
  Held = platform::KeptFile::Hold(File, "CMOS bank", Error);
  if (!Held) {
    return "--cmos: " + Error;
  }
  struct stat Entry {};
  if (::lstat(Held->Path().c_str(), &Entry) != 0 && errno == ENOENT) {
    return std::nullopt;
  }
  auto Read = platform::ReadWholeFile(Held->Path(), Bytes.size(), Error, "CMOS bank");
  if (!Read) {
    return "--cmos: " + Error;
  }
  if (Read->size() != Bytes.size()) {
    return "--cmos " + File + ": not the 128 bytes of a CMOS bank";
  }
  std::copy_n(Read->begin(), Bytes.size(), Bytes.begin());
  return std::nullopt;
}

std::optional<std::string> SaveCmos(const platform::KeptFile &Held, const std::array<UINT8, 128> &Bytes) {
  std::string Error;
  if (!platform::ReplaceFile(Held.Path(), std::vector<UINT8>(Bytes.begin(), Bytes.end()), Error)) {
    return Error;
  }
  return std::nullopt;
}

// Turns pairs of hex digits into bytes, so "0aFF" gives 0x0A and 0xFF. Empty text, an odd number
// of digits and any other character give nothing, so a result holds at least one byte.
std::optional<std::vector<UINT8>> ParseHexBytes(const std::string &Text) {
  if (Text.empty() || Text.size() % 2 != 0) {
    return std::nullopt;
  }
  std::vector<UINT8> Bytes;
  for (size_t I = 0; I < Text.size(); I += 2) {
    // Both characters are checked before stoul sees them, since stoul alone would accept a pair
    // such as "+1" or " 1". The casts are needed because isxdigit is undefined for negative char
    // values.
    if (!std::isxdigit(static_cast<unsigned char>(Text[I])) || !std::isxdigit(static_cast<unsigned char>(Text[I + 1]))) {
      return std::nullopt;
    }
    Bytes.push_back(static_cast<UINT8>(std::stoul(Text.substr(I, 2), nullptr, 16)));
  }
  return Bytes;
}

// Reads a whole number from 0 to Max in the C notations: with base 0, "16", "0x10" and "020" all
// give 16. Ten characters are enough for "4294967295" and "0xFFFFFFFF".
std::optional<unsigned long> ParseNumber(const std::string &Text, unsigned long Max) {
  if (Text.empty() || Text.size() > 10) {
    return std::nullopt;
  }
  size_t Used = 0;
  unsigned long Value = 0;
  try {
    // stoul throws when there are no digits or the value does not fit. Both cases become an empty
    // result, so callers have a single failure to handle.
    Value = std::stoul(Text, &Used, 0);
  } catch (...) {
    return std::nullopt;
  }
  // Used falls short of the size when something follows the number, as in "12x". The sign test is
  // needed because stoul accepts "-1" and wraps it to a huge value instead of failing.
  if (Used != Text.size() || Value > Max || Text[0] == '-' || Text[0] == '+') {
    return std::nullopt;
  }
  return Value;
}

std::string Hex(const std::vector<UINT8> &Bytes) {
  return platform::HexText(Bytes.data(), Bytes.size(), platform::HexCase::Upper);
}

std::optional<std::string> ParseOptions(const std::vector<std::string> &Args, SetupOptions &Options) {
  for (size_t I = 0; I < Args.size(); I++) {
    const std::string &Arg = Args[I];
    std::string BrowserError;
    if (TakeBrowserOption(Args, I, Options.Screen, BrowserError)) {
      if (!BrowserError.empty()) {
        return BrowserError;
      }
      Options.BrowserOptionGiven = true;
      continue;
    }
    auto Value = [&]() -> std::optional<std::string> {
      if (I + 1 >= Args.size()) {
        return std::nullopt;
      }
      return Args[++I];
    };
    std::string SystemInfoError;
    if (ParseSystemInfoOption(Args, I, Options.SystemInfo, SystemInfoError)) {
      if (!SystemInfoError.empty()) {
        return SystemInfoError;
      }
    } else if (auto Step = ParseBrowserStep(Arg, Value, Options.Browser)) {
      if (!Step->empty()) {
        return *Step;
      }
    } else if (Arg == "--no-browser") {
      Options.NoBrowser = true;
    } else if (Arg == "--board-flags") {
      auto Text = Value();
      if (!Text || (*Text != "locked" && *Text != "board")) {
        return "--board-flags takes locked (the driver's all-zero flags) or board (the default)";
      }
      Options.BoardLocked = *Text == "locked";
    } else if (Arg == "--board-flag") {
      auto Text = Value();
      if (!Text) {
        return "--board-flag needs STORE:OFFSET=VALUE";
      }
      if (auto Error = ParseBoardFlag(*Text, Options.BoardFlags)) {
        return *Error;
      }
    } else if (Arg == "--bare-vars") {
      Options.BareVariables = true;
    } else if (Arg == "--no-board-language") {
      Options.NoBoardLanguage = true;
    } else if (Arg == "--end-of-dxe") {
      Options.EndOfDxe = true;
    } else if (Arg == "--dump-vars") {
      Options.DumpVars = true;
    } else if (Arg == "--dump-cmos") {
      Options.DumpCmos = true;
    } else if (Arg == "--dump-hii") {
      Options.DumpHii = true;
    } else if (Arg == "--dump-forms") {
      Options.DumpForms = true;
    } else if (Arg == "--export-hii") {
      auto File = Value();
      if (!File || File->empty()) {
        return "--export-hii needs a file name";
      }
      Options.ExportHiiFile = *File;
    } else if (Arg == "--extract" || Arg == "--route") {
      auto Text = Value();
      if (!Text) {
        return Arg + " needs a configuration string";
      }
      Options.ConfigCalls.emplace_back(Arg == "--route", *Text);
    } else if (Arg == "--cmos") {
      auto Text = Value();
      if (!Text || Text->empty()) {
        return "--cmos needs a file name";
      }
      Options.CmosFile = *Text;
    } else if (Arg == "--vars" || Arg == "--capabilities" || Arg == "--platform-query" || Arg == "--factory-access" ||
               Arg == "--hdd-options" || Arg == "--fail-formset" || Arg == "--image") {
      auto Text = Value();
      if (!Text) {
        return Arg + " needs a value";
      }
      if (Arg == "--vars") {
        if (Text->empty()) {
          return "--vars needs a file name";
        }
        Options.VarsFile = *Text;
      } else if (Arg == "--image") {
        if (Text->empty()) {
          return "--image needs a file name";
        }
        Options.ImageFile = *Text;
      } else if (Arg == "--capabilities") {
        if (*Text == "fail") {
          Options.CapabilitiesFail = true;
        } else {
          auto Bytes = ParseHexBytes(*Text);
          if (!Bytes || Bytes->size() != PLATFORM_CAPABILITY_RECORD_SIZE) {
            return "--capabilities takes 64 hex digits (bytes 0 to 31) or 'fail'";
          }
          Options.Capabilities = Bytes;
        }
      } else if (Arg == "--platform-query") {
        auto Number = ParseNumber(*Text, 255);
        if (!Number) {
          return "--platform-query takes a result byte 0 to 255";
        }
        Options.PlatformQuery = static_cast<UINT8>(*Number);
      } else if (Arg == "--factory-access") {
        if (*Text != "0" && *Text != "1" && *Text != "absent") {
          return "--factory-access takes 0, 1 or absent";
        }
        Options.FactoryAccess = *Text;
      } else if (Arg == "--hdd-options") {
        auto Bytes = ParseHexBytes(*Text);
        if (!Bytes || Bytes->size() > 1024) {
          return "--hdd-options takes the variable's bytes as hex digits (two per byte)";
        }
        Options.HddOptions = Bytes;
      } else {
        auto Number = ParseNumber(*Text, SETUP_FORMSET_COUNT - 1);
        if (!Number) {
          return "--fail-formset takes a formset table row 0 to 3";
        }
        Options.FailFormset = *Number;
      }
    } else {
      return "unknown option " + Arg;
    }
  }
  if (Options.NoBrowser && Options.BrowserOptionGiven) {
    return "--keys, --screen, --size and --lang are options of the forms browser, not of --no-browser";
  }
  if (!Options.NoBrowser && !Options.Browser.Steps.empty()) {
    return "--set, --callback, --save and --discard need --no-browser (the forms browser takes keys)";
  }
  if (!Options.NoBrowser && !Options.Browser.Answers.empty() && !Options.Screen.Keys) {
    return "--popup-input, --popup-empty, --popup-cancel and --popup-option need --keys or --no-browser";
  }
  if (!Options.NoBrowser) {
    Options.Screen.Answers = std::move(Options.Browser.Answers);
    Options.Browser.Answers.clear();
  }
  return std::nullopt;
}

std::optional<std::string> ParseBoardFlag(const std::string &Text,
                                          std::vector<platform::BoardSetupEntry::FlagByte> &Flags) {
  const std::string Usage = "--board-flag takes STORE:OFFSET=VALUE, VALUE 0 to 255, one of " +
                            platform::BoardSetupEntry::ExtraFlagList();
  size_t Colon = Text.find(':');
  size_t Equals = Text.find('=', Colon == std::string::npos ? 0 : Colon);
  if (Colon == std::string::npos || Equals == std::string::npos) {
    return Usage;
  }
  std::string Store = Text.substr(0, Colon);
  auto Offset = ParseNumber(Text.substr(Colon + 1, Equals - Colon - 1), 0xFFFF);
  auto Value = ParseNumber(Text.substr(Equals + 1), 255);
  if (Store.empty() || !Offset || !Value) {
    return Usage;
  }
  if (auto Why = platform::BoardSetupEntry::CheckExtraFlag(Store, *Offset)) {
    return "--board-flag: " + *Why + " (one of " + platform::BoardSetupEntry::ExtraFlagList() + ")";
  }
  Flags.push_back({Store, static_cast<UINTN>(*Offset), static_cast<UINT8>(*Value)});
  return std::nullopt;
}

// Runs the board's setup-entry module; the line it prints when it asked for
// the administrator password ("" otherwise).
std::string RunBoardSetupEntry(platform::DxeBoot &Boot) {
  platform::BoardSetupEntry::Outcome Outcome = Boot.RunBoardSetupEntry();
  if (Outcome.Tries == 0) {
    return {};
  }
  bool Editable = Outcome.How == platform::BoardSetupEntry::Unlock::Accepted;
  return std::string("board setup-entry password ") + platform::BoardSetupEntry::UnlockName(Outcome.How) +
         " pages " + (Editable ? "editable" : "view-only") + "\n";
}

std::string VariableLine(const platform::Variable &Entry) {
  char Attributes[16];
  std::snprintf(Attributes, sizeof(Attributes), "0x%X", Entry.Attributes);
  return "var " + platform::GuidText(Entry.Guid) + " " + platform::PrintableText(platform::Utf8FromUtf16(Entry.Name)) +
         " attr " + Attributes + " size " + std::to_string(Entry.Data.size()) + " data " + Hex(Entry.Data);
}

// Runs one --extract or --route against the driver's configuration access.
void RunConfigCall(platform::DxeBoot &Boot, bool Route, const std::string &Text) {
  std::u16string String = platform::Utf16FromUtf8(Text);
  std::vector<EFI_HANDLE> Handles = Boot.Core.HandlesWith(HiiConfigAccessProtocolGuid);
  auto *Access = Handles.empty() ? nullptr
                                 : static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(
                                       Boot.Core.InterfaceOn(Handles.front(), HiiConfigAccessProtocolGuid));
  if (Access == nullptr) {
    std::cout << "status " << StatusText(EFI_NOT_FOUND) << "\nprogress null\n" << (Route ? "" : "results null\n");
    return;
  }
  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  EFI_STATUS Status = Route ? Access->RouteConfig(Access, String.c_str(), &Progress)
                            : Access->ExtractConfig(Access, String.c_str(), &Progress, &Results);
  std::cout << "status " << StatusText(Status) << "\n";
  if (Progress == nullptr) {
    std::cout << "progress null\n";
  } else {
    std::cout << "progress " << (Progress - String.c_str()) << "\n";
  }
  if (!Route) {
    if (Results == nullptr) {
      std::cout << "results null\n";
    } else {
      std::cout << "results " << platform::PrintableText(platform::Utf8FromUtf16(Results)) << "\n";
      Boot.Core.FreePool(Results);
    }
    return;
  }
  // The variable the header names, as it is now.
  auto Header = platform::HiiConfigRouting::ParseHeader(String, 0);
  const platform::Variable *Entry = Header ? Boot.Variables.Find(Header->Name, Header->Guid) : nullptr;
  std::cout << (Entry == nullptr ? std::string("var none") : VariableLine(*Entry)) << "\n";
}

// Lists the packages as comma-separated type:length pairs by walking the exported bytes from just
// behind the list header.
std::string PackagesText(const platform::HiiPackageList &List, const platform::HiiDatabase &Hii) {
  // Lengths as the database exports them (string packages rebuilt from
  // what it parsed), in list order, the end package last.
  std::vector<UINT8> Exported = Hii.Export(List);
  std::ostringstream Out;
  size_t Offset = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  bool First = true;
  // Four bytes must remain, because the package header read below is that long: three bytes of
  // length and one of type.
  while (Offset + 4 <= Exported.size()) {
    // The length is a 24-bit little-endian number that includes the header. The bytes 2C 01 00 02
    // give 0x12C, so the pair reads "0x02:300" and the next package starts 300 bytes further on.
    UINT32 Length = Exported[Offset] | (Exported[Offset + 1] << 8) | (Exported[Offset + 2] << 16);
    char Type[8];
    std::snprintf(Type, sizeof(Type), "0x%02X", Exported[Offset + 3]);
    Out << (First ? "" : ",") << Type << ":" << Length;
    First = false;
    // A length below the header's own size cannot lead to a next package, and zero would keep the
    // loop on the same spot. The pair is still printed before the walk ends.
    if (Length < 4) {
      break;
    }
    Offset += Length;
  }
  return Out.str();
}

// Every package list of the database, as ExportPackageLists returns them.
std::optional<std::string> ExportHii(const platform::HiiDatabase &Hii, const std::string &File) {
  // The export is asked for twice, with a null handle for all lists. The first call has no room
  // and only reports the size needed, and the second fills a buffer of that size.
  UINTN Size = 0;
  EFI_STATUS Status = Hii.ExportPackageLists(nullptr, &Size, nullptr);
  std::vector<UINT8> Buffer(Size);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    Status = Hii.ExportPackageLists(nullptr, &Size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Buffer.data()));
  }
  // Not found with size zero means that the database holds no lists. That is accepted, and the
  // result is an empty file.
  if (Status != EFI_SUCCESS && !(Status == EFI_NOT_FOUND && Size == 0)) {
    return "ExportPackageLists gave " + StatusText(Status);
  }
  std::ofstream Out(File, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char *>(Buffer.data()), static_cast<std::streamsize>(Size));
  Out.close();
  if (!Out) {
    return "cannot write " + File;
  }
  return std::nullopt;
}

// The forms of every form package, one line per statement.
std::optional<std::string> DumpForms(const platform::HiiDatabase &Hii) {
  for (EFI_HII_HANDLE Handle : Hii.Handles()) {
    const platform::HiiPackageList *List = Hii.Find(Handle);
    for (const platform::HiiPackage &Package : List->Packages) {
      if (Package.Type != 0x02) {
        continue;
      }
      std::string Error;
      auto FormSet = platform::DecodeFormPackage(Package.Bytes.data(), Package.Bytes.size(), Error);
      if (!FormSet) {
        return "package list " + std::to_string(List->Number) + ": form package: " + Error;
      }
      platform::IfrStringText Text = [&](UINT16 Id) {
        auto String = Hii.StringOf(Handle, "en-US", Id);
        return String ? platform::PrintableText(platform::Utf8FromUtf16(*String)) : std::string();
      };
      std::string Title = "\"" + Text(FormSet->Title) + "\"";
      for (const platform::IfrForm &Form : FormSet->Forms) {
        char Id[8];
        std::snprintf(Id, sizeof(Id), "0x%04X", Form.Id);
        std::cout << "form " << Title << " " << Id << " \"" << Text(Form.Title) << "\"\n";
        for (const platform::IfrStatement &Statement : Form.Statements) {
          std::cout << "  " << platform::StatementText(*FormSet, Statement, Text) << "\n";
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace

int RunSetup(const std::vector<std::string> &Args) {
  SetupOptions Options;
  if (auto Error = ParseOptions(Args, Options)) {
    return Fail("setup: " + *Error);
  }

  std::unique_ptr<platform::LoadedImage> Image;
  EFI_IMAGE_ENTRY_POINT Entry = SetupFormsDxeEntry;
  if (!Options.ImageFile.empty()) {
    std::string Error;
    auto Bytes = platform::ReadWholeFile(Options.ImageFile, platform::MaxPeImageFileBytes, Error);
    if (Bytes) {
      Image = platform::LoadedImage::Load(*Bytes, Error);
    }
    if (!Image) {
      return Fail("setup: " + Options.ImageFile + ": " + Error);
    }
    if (!Image->Trap().Limitation().empty()) {
      std::cerr << "fwemu: setup: " << Image->Trap().Limitation() << "\n";
    }
    Entry = Image->Entry();
  }

  platform::DxeBoot Boot;
  Boot.DriverIsLoadedImage = Image != nullptr;
  Boot.SeedSetupVariables = !Options.BareVariables;
  Boot.ApplyBoardLanguage = !Options.NoBoardLanguage;
  if (!Options.VarsFile.empty()) {
    std::string Error;
    if (!Boot.Variables.BindFile(Options.VarsFile, Error)) {
      return Fail("setup: " + Error);
    }
  }
  std::optional<platform::KeptFile> CmosHeld;
  if (!Options.CmosFile.empty()) {
    if (auto Error = LoadCmos(Options.CmosFile, CmosHeld, Boot.Cmos.Bytes)) {
      return Fail("setup: " + *Error);
    }
  }
  if (Options.CapabilitiesFail) {
    Boot.Capabilities.Behaviour = platform::PlatformCapabilityDouble::Mode::Fail;
  } else if (Options.Capabilities) {
    std::copy(Options.Capabilities->begin(), Options.Capabilities->end(), Boot.Capabilities.Bytes.begin());
  }
  if (Options.PlatformQuery) {
    Boot.PlatformQuery.Results[PLATFORM_QUERY_CLEAR_PASSWORD_JUMPER] = *Options.PlatformQuery;
  }
  Boot.Factory.Behaviour = Options.FactoryAccess == "1"   ? platform::FactoryAccessDouble::Mode::True
                           : Options.FactoryAccess == "0" ? platform::FactoryAccessDouble::Mode::False
                                                          : platform::FactoryAccessDouble::Mode::Absent;
  if (Options.HddOptions) {
    Boot.Variables.Put(u"HddOptions", SetupVarGuid,
                       EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                       *Options.HddOptions);
  }
  if (Options.FailFormset) {
    static constexpr const EFI_GUID *Rows[] = {&UefiDriversFormSetGuid, &AdvancedFormSetGuid, &SecurityFormSetGuid,
                                               &MainFormSetGuid};
    const EFI_GUID Failing = *Rows[*Options.FailFormset];
    Boot.Hii.NewPackageListFault = [Failing](const EFI_GUID &Guid) {
      return SameGuid(Guid, Failing) ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
    };
  }

  if (auto Error = PrepareSystemInfo(Boot, Options.SystemInfo)) {
    return Fail("setup: " + *Error);
  }
  Boot.SetupEntry.SetsPasswordFlags = !Options.BoardLocked;
  Boot.SetupEntry.Extra = Options.BoardFlags;

  std::optional<EFI_STATUS> Status = Boot.RunEntry(Entry);
  bool SaveFailed = false;  // a save of the steps failed or left passwords uncommitted
  if (Status && !SignalSystemInfoReady(Boot, Options.SystemInfo)) {
    Status.reset();
  }
  if (Status && Options.EndOfDxe) {
    Boot.SignalEndOfDxe();
  }
  // A driver whose entry fails is unloaded: no page is shown and no step
  // reaches it. A reset during the entry ends the boot there.
  bool EntryFailed = Status && EFI_ERROR(*Status);
  if (Status && !EntryFailed) {
    for (const auto &[Route, Text] : Options.ConfigCalls) {
      RunConfigCall(Boot, Route, Text);
    }
    if (Options.NoBrowser) {
      // The board's entry prompt takes the first queued answer when it asks.
      for (const platform::DialogAnswer &Answer : Options.Browser.Answers) {
        Boot.Dialogs.Queue(Answer);
      }
      DriverReport Report(Boot);
      std::string Line = RunBoardSetupEntry(Boot);
      Report.Print();
      std::cout << Line;
      if (Options.Browser.Any()) {
        if (auto Error = RunBrowserSteps(Boot, Options.Browser, SaveFailed)) {
          return Fail("setup: " + *Error);
        }
      } else {
        Report.PrintScriptFaults();
      }
      platform::WipeAnswers(Options.Browser.Answers);
    } else {
      uint64_t Commits = Boot.Passwords.Commits.Recorded();
      int Exit = RunBrowser(Boot, Options.Screen, [&] { return RunBoardSetupEntry(Boot); });
      platform::WipeAnswers(Options.Screen.Answers);
      if (Exit != 0) {
        return Exit;
      }
      SaveFailed = PasswordCommitFailedSince(Boot, Commits) || SaveFailed;
    }
  }

  if (Options.DumpVars) {
    for (const platform::Variable &Entry : Boot.Variables.All()) {
      std::cout << VariableLine(Entry) << "\n";
    }
  }
  if (Options.DumpHii) {
    for (EFI_HII_HANDLE Handle : Boot.Hii.Handles()) {
      const platform::HiiPackageList *List = Boot.Hii.Find(Handle);
      std::cout << "packagelist " << platform::GuidText(List->Guid) << " handle " << List->Number << " packages "
                << PackagesText(*List, Boot.Hii) << "\n";
    }
    void *Interface = nullptr;
    auto *Service = Boot.Core.LocateProtocol(&FormSetHiiHandleProtocolGuid, nullptr, &Interface) == EFI_SUCCESS
                        ? static_cast<FORMSET_HII_HANDLE_PROTOCOL *>(Interface)
                        : nullptr;
    for (const EFI_GUID *Guid : {&UefiDriversFormSetGuid, &AdvancedFormSetGuid, &SecurityFormSetGuid, &MainFormSetGuid}) {
      EFI_HII_HANDLE Handle = Service == nullptr ? nullptr : Service->GetFormSetHiiHandle(Guid);
      UINTN Number = Boot.Hii.HandleNumber(Handle);
      std::cout << "formset " << platform::GuidText(*Guid) << " hii "
                << (Number == 0 ? std::string("null") : std::to_string(Number)) << "\n";
    }
  }
  if (Options.DumpForms) {
    if (auto Error = DumpForms(Boot.Hii)) {
      return Fail("setup: " + *Error);
    }
  }
  if (!Options.ExportHiiFile.empty()) {
    if (auto Error = ExportHii(Boot.Hii, Options.ExportHiiFile)) {
      return Fail("setup: " + *Error);
    }
  }
  if (!Options.VarsFile.empty()) {
    std::string Error;
    if (!Boot.Variables.Flush(Error)) {
      return Fail("setup: " + Error);
    }
  }
  if (!Options.CmosFile.empty()) {
    if (auto Error = SaveCmos(*CmosHeld, Boot.Cmos.Bytes)) {
      return Fail("setup: " + *Error);
    }
  }
  if (Options.DumpCmos) {
    for (size_t Index = 0; Index < Boot.Cmos.Bytes.size(); Index++) {
      if (Boot.Cmos.Bytes[Index] != 0) {
        char Line[24];
        std::snprintf(Line, sizeof(Line), "cmos 0x%02zX 0x%02X", Index, Boot.Cmos.Bytes[Index]);
        std::cout << Line << "\n";
      }
    }
  }
  if (!Status) {
    std::cout << "entry reset " << Boot.LastReset->Type << " status " << StatusText(Boot.LastReset->Status) << "\n";
  } else {
    std::cout << "entry status " << StatusText(*Status) << "\n";
  }
  DumpItems(Boot, Options.SystemInfo);
  // The driver's entry failing is the module's error, whatever else the
  // run printed; so is a save whose passwords were not written.
  return EntryFailed || SaveFailed ? ExitModuleFailure : ExitSuccess;
}

}  // namespace fwemu
