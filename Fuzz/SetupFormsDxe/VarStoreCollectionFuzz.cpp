// libFuzzer target: the setup driver's variable-store collection
// (CollectVarStores: the package walk of GetFormSetIfr and the IFR walk of
// each formset) over mutated package lists. A stand-in HII database lists two
// handles and exports the input bytes, unchanged, as the package list of
// each, so headers and opcodes that lie about their lengths reach the walks.
// Every entry must have a name, no walk may read past the exported list
// (the sanitizers see that), and the collection must free what it allocated.
#include <Platform/Dxe/DxeBoot.h>
#include <SetupFormsDxe/QuestionHandlers.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

platform::DxeBoot *Boot = nullptr;
const uint8_t *Input = nullptr;
size_t InputSize = 0;
EFI_HII_HANDLE const ListHandles[2] = {reinterpret_cast<EFI_HII_HANDLE>(0x1000),
                                       reinterpret_cast<EFI_HII_HANDLE>(0x2000)};

EFI_STATUS EFIAPI ListLists(const EFI_HII_DATABASE_PROTOCOL *, UINT8, const EFI_GUID *, UINTN *Length,
                            EFI_HII_HANDLE *Handles) {
  if (*Length < sizeof(ListHandles)) {
    *Length = sizeof(ListHandles);
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Handles, ListHandles, sizeof(ListHandles));
  *Length = sizeof(ListHandles);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ExportList(const EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE, UINTN *Size,
                             EFI_HII_PACKAGE_LIST_HEADER *Buffer) {
  if (*Size < InputSize) {
    *Size = InputSize;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Buffer, Input, InputSize);
  *Size = InputSize;
  return EFI_SUCCESS;
}

EFI_HII_DATABASE_PROTOCOL FakeDatabase{};

[[noreturn]] void Fault(const char *Why) {
  std::fprintf(stderr, "VarStoreCollectionFuzz: %s\n", Why);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Boot = new platform::DxeBoot;
  Boot->Start();
  InitializeDriverServices(Boot->Core.SystemTable());
  FakeDatabase.ListPackageLists = ListLists;
  FakeDatabase.ExportPackageLists = ExportList;
  HiiDatabaseService = &FakeDatabase;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0) {
    return 0;  // an empty export is the database's own fault, not the walk's
  }
  Input = Data;
  InputSize = Size;
  UINT64 Mark = Boot->Core.AllocationCount();
  LIST_ENTRY *Stores = CollectVarStores();
  if (Stores == nullptr) {
    Fault("no list head");
  }
  size_t Count = 0;
  for (LIST_ENTRY *Link = Stores->ForwardLink; Link != Stores; Link = Link->ForwardLink) {
    if (reinterpret_cast<VarStoreEntry *>(Link)->Name == nullptr || ++Count > Size) {
      Fault("an entry without a name, or more entries than input bytes");
    }
  }
  FreeVarStoreList(Stores);
  if (!Boot->Core.LeaksSince(Mark).empty()) {
    Fault("the collection left pool memory behind");
  }
  return 0;
}
