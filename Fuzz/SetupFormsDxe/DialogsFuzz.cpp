// libFuzzer target: the identification-data editors and the password
// dialogs over arbitrary store contents and arbitrary answers. Every call
// must return without a sanitizer report, free what it allocated, leave
// every buffer that held an entered password zero at its free, and keep the
// pending copy of the store at its size.
//
// Input: byte 0 selects the dialog (one of the nine editors, or a password
// create or change); byte 1 the kinds of up to four answers (two bits each:
// text, empty, cancel, option 0); bytes 2 and 3 the length of the first
// answer text; then the text, UTF-16 pairs; the rest is the store's bytes.
#include <Guid/VariableNamespaces.h>
#include <Platform/Dxe/DxeBoot.h>
#include <SetupFormsDxe/ConfigAccess.h>
#include <SetupFormsDxe/ConfigStrings.h>
#include <SetupFormsDxe/Dialogs.h>
#include <SetupFormsDxe/SetupFormsDxe.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Target {
  const EFI_GUID *Guid;
  const char16_t *Store;
  size_t Size;
  UINT16 Question;  // 0: a password dialog
};
const Target Targets[] = {
    {&SetupVarGuid, u"KV_TAGS", 324, 0x2000},        {&SetupVarGuid, u"KV_TAGS", 324, 0x2005},
    {&FactoryVarGuid, u"FactoryConfig", 500, 0x1008}, {&FactoryVarGuid, u"BuildId", 112, 0x1009},
    {&FactoryVarGuid, u"KV_MUD", 390, 0x100A},       {&FactoryVarGuid, u"KV_MUD", 390, 0x100B},
    {&FactoryVarGuid, u"KV_MUD", 390, 0x100C},       {&FactoryVarGuid, u"KV_MUD", 390, 0x100D},
    {&FactoryVarGuid, u"KV_MUD", 390, 0x100E},       {&SetupVarGuid, u"KV_SecurityOptions", 15, 0},
};
constexpr size_t TargetCount = sizeof(Targets) / sizeof(Targets[0]);

platform::DxeBoot *Boot = nullptr;
CHAR16 AdminName[] = u"AdminPW";

[[noreturn]] void Fault(const char *Why) {
  fprintf(stderr, "DialogsFuzz: %s\n", Why);
  abort();
}

EFI_STATUS RunEditor(UINT16 Question) {
  switch (Question) {
    case 0x2000:
    case 0x2005:
      return EditTagField(Question);
    case 0x1008:
      return EditFeatureByte();
    case 0x1009:
      return EditBuildId();
    default:
      return EditMudField(Question);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Boot = new platform::DxeBoot;
  // The dialogs' flows, not the cost of the hash, are what is fuzzed.
  Boot->Passwords.Iterations = 1;
  for (const Target &Each : Targets) {
    Boot->Variables.Put(Each.Store, *Each.Guid, 7, std::vector<UINT8>(Each.Size, 0));
  }
  if (Boot->RunEntry(SetupFormsDxeEntry) != EFI_SUCCESS) {
    Fault("the driver did not start");
  }
  if (Boot->Browser.Open(SetupFormsPrivates[2].HiiHandle) != EFI_SUCCESS ||
      Boot->Browser.Open(SetupFormsPrivates[3].HiiHandle) != EFI_SUCCESS) {
    Fault("the formsets did not open");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 4) {
    return 0;
  }
  // The last target, KV_SecurityOptions, serves the password create; one
  // index beyond it the password change.
  size_t Index = Data[0] % (TargetCount + 1);
  bool Change = Index == TargetCount;
  const Target &Chosen = Targets[Change ? TargetCount - 1 : Index];
  UINT8 Kinds = Data[1];
  size_t TextLength = static_cast<size_t>(Data[2] | Data[3] << 8) % 400;
  Data += 4;
  Size -= 4;
  std::u16string Text;
  for (; Text.size() < TextLength && Size >= 2; Data += 2, Size -= 2) {
    Text.push_back(static_cast<char16_t>(Data[0] | Data[1] << 8));
  }
  std::vector<UINT8> Store(Chosen.Size, 0);
  for (size_t Index = 0; Index < Store.size() && Index < Size; Index++) {
    Store[Index] = Data[Index];
  }
  if (!SetBrowserStore(Chosen.Guid, Chosen.Store, Store.size(), Store.data())) {
    Fault("the pending copy could not be set");
  }
  Boot->Dialogs.Answers.clear();
  for (unsigned Answer = 0; Answer < 4; Answer++) {
    switch ((Kinds >> (2 * Answer)) & 3) {
      case 0:
        Boot->Dialogs.Queue(platform::DialogAnswer::Typed(Answer == 0 ? Text : Text.substr(0, Text.size() / 2)));
        break;
      case 1:
        Boot->Dialogs.Queue(platform::DialogAnswer::Nothing());
        break;
      case 2:
        Boot->Dialogs.Queue(platform::DialogAnswer::Cancelled());
        break;
      default:
        Boot->Dialogs.Queue(platform::DialogAnswer::Choice(0));
        break;
    }
  }
  // A script that does not fit the dialogs is fine here: the dialog then
  // returns as if left.
  (void)Boot->Dialogs.TakeScriptFaults();

  UINT64 Mark = Boot->Core.AllocationCount();
  size_t FreedBefore = Boot->Core.FreedBlocks().size();
  if (Chosen.Question != 0) {
    (void)RunEditor(Chosen.Question);
  } else if (Change) {
    (void)ChangePasswordDialog(AdminName);
  } else {
    (void)CreatePasswordDialog(AdminName);
  }
  (void)Boot->Dialogs.TakeScriptFaults();
  // Passwords created or changed are dropped again, as leaving setup does.
  ApplyPendingPasswords(0);
  PendingPasswordFlag = 0;

  if (!Boot->Core.LeaksSince(Mark).empty()) {
    Fault("pool memory leaked");
  }
  const auto &Freed = Boot->Core.FreedBlocks();
  for (size_t Index = FreedBefore; Index < Freed.size(); Index++) {
    if (Freed[Index].HeldSecret && !Freed[Index].WasZeroed) {
      Fault("a password buffer was freed with its text");
    }
  }
  platform::BrowserStore *Pending = Boot->Browser.FindStore(*Chosen.Guid, Chosen.Store);
  if (Pending == nullptr || Pending->Pending.size() != Chosen.Size) {
    Fault("the pending copy of the store was lost");
  }
  if (!Boot->Core.Faults().empty()) {
    Fault(Boot->Core.Faults().front().Detail.c_str());
  }
  // The transcript is not kept across inputs.
  Boot->Dialogs.ForgetShown();
  return 0;
}
