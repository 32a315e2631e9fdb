// Collecting the buffer variable stores that every formset in the HII
// database declares, by walking each formset's IFR; and the names of the
// "_CUSTOM_BS" copies that "Save Custom Defaults" writes.
#include "QuestionHandlers.h"

namespace {

constexpr UINTN PACKAGE_LIST_HEADER_SIZE = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
constexpr UINTN PACKAGE_HEADER_SIZE = 4;
// A package header is one 32-bit word, with the length in its low 24 bits and the type in the top
// 8. An opcode header is the opcode byte followed by a length byte.
constexpr UINTN OPCODE_HEADER_SIZE = 2;

// Only opcodes that the walks react to are listed; others are stepped over by their length.
enum IfrOpcode : UINT8 {
  IfrOneOf = 0x05,
  IfrCheckBox = 0x06,
  IfrNumeric = 0x07,
  IfrOneOfOption = 0x09,
  IfrFormSet = 0x0E,
  IfrDate = 0x1A,
  IfrTime = 0x1B,
  IfrOrderedList = 0x23,
  IfrVarStore = 0x24,
  IfrDefault = 0x5B,
};

// VARSTORE: Guid at 2, VarStoreId at 18, Size at 20, ASCII name from 22.
constexpr UINTN VARSTORE_GUID_OFFSET = 2;
constexpr UINTN VARSTORE_ID_OFFSET = 18;
constexpr UINTN VARSTORE_SIZE_OFFSET = 20;
constexpr UINTN VARSTORE_NAME_OFFSET = 22;
// Question header of ONE_OF, CHECKBOX, NUMERIC, ORDERED_LIST: VarStoreId at 8.
constexpr UINTN QUESTION_VARSTORE_ID_OFFSET = 8;

// Assembled byte by byte because IFR fields can sit at odd addresses; bytes 34 12 give 0x1234.
UINT16 Read16(const UINT8 *Bytes) { return static_cast<UINT16>(Bytes[0] | (Bytes[1] << 8)); }
UINT32 Read32(const UINT8 *Bytes) {
  return static_cast<UINT32>(Bytes[0]) | static_cast<UINT32>(Bytes[1]) << 8 | static_cast<UINT32>(Bytes[2]) << 16 |
         static_cast<UINT32>(Bytes[3]) << 24;
}

// Length of the opcode at Offset, or 0 when it is malformed (shorter than its
// header or running past End).
UINTN OpcodeLength(const UINT8 *Ifr, UINTN Offset, UINTN End) {
  // Testing Offset > End first keeps the unsigned subtraction from wrapping.
  if (Offset > End || End - Offset < OPCODE_HEADER_SIZE) {
    return 0;
  }
  // The top bit of the length byte is the scope flag, so 0x86 means a length of 6 with a scope
  // opened.
  UINTN Length = Ifr[Offset + 1] & 0x7F;
  // A length of 0 or 1 has to be refused, since the loops advance by this value; the 0 returned is
  // also what ends them.
  return Length < OPCODE_HEADER_SIZE || Length > End - Offset ? 0 : Length;
}

// One store declaration of the formset being walked; Name points into its IFR.
struct DeclaredStore {
  EFI_GUID Guid;
  UINT16 VarStoreId;
  UINT16 Size;
  // Not necessarily NUL-terminated, so NameLength bounds it. It stays valid only as long as the
  // IFR buffer does.
  const UINT8 *Name;
  UINTN NameLength;
};

// Widens the bytes just as AppendStore does, so 0xE9 matches a stored 0xFFE9. Name holds no zero
// byte before NameLength, so a shorter Stored mismatches at its NUL and is not read beyond it.
bool SameName(const CHAR16 *Stored, const UINT8 *Name, UINTN NameLength) {
  for (UINTN Index = 0; Index < NameLength; Index++) {
    if (Stored[Index] != static_cast<CHAR16>(static_cast<INT8>(Name[Index]))) {
      return false;
    }
  }
  return Stored[NameLength] == 0;
}

// Adds the store at the tail unless an entry with the same GUID and name exists. If either
// allocation fails, the list stays as it was.
void AppendStore(LIST_ENTRY *Head, const DeclaredStore &Store) {
  for (LIST_ENTRY *Link = Head->ForwardLink; Link != Head; Link = Link->ForwardLink) {
    // The cast holds only while Link is the first member of VarStoreEntry.
    auto *Entry = reinterpret_cast<VarStoreEntry *>(Link);
    if (CompareBytes(&Entry->Guid, &Store.Guid, sizeof(EFI_GUID)) == 0 &&
        SameName(Entry->Name, Store.Name, Store.NameLength)) {
      return;  // the first declaration's size stays
    }
  }
  auto *Entry = static_cast<VarStoreEntry *>(AllocZeroed(sizeof(VarStoreEntry)));
  auto *Name = static_cast<CHAR16 *>(AllocZeroed((Store.NameLength + 1) * sizeof(CHAR16)));
  if (Entry == nullptr || Name == nullptr) {
    FreeAndClear(&Entry);
    FreeAndClear(&Name);
    return;
  }
  for (UINTN Index = 0; Index < Store.NameLength; Index++) {
    // Each ASCII byte is widened with sign extension, as stores are named.
    Name[Index] = static_cast<CHAR16>(static_cast<INT8>(Store.Name[Index]));
  }
  CopyBytes(&Entry->Guid, &Store.Guid, sizeof(EFI_GUID));
  Entry->Name = Name;
  Entry->Size = Store.Size;
  // The new entry is linked first, because Head->BackLink must still name the old tail until the
  // last assignment. In an empty list that tail is Head itself.
  Entry->Link.ForwardLink = Head;
  Entry->Link.BackLink = Head->BackLink;
  Head->BackLink->ForwardLink = &Entry->Link;
  Head->BackLink = &Entry->Link;
}

// Gives an upper bound for the record array: WalkFormSet steps through the opcodes the same way
// but may stop sooner.
UINTN CountVarStores(const UINT8 *Ifr, UINTN Size) {
  UINTN Count = 0;
  for (UINTN Offset = 0, Length; (Length = OpcodeLength(Ifr, Offset, Size)) != 0; Offset += Length) {
    Count += Ifr[Offset] == IfrVarStore ? 1 : 0;
  }
  return Count;
}

// Walks one formset's IFR and records its store declarations in order, up to
// the opcode that ends the walk. Returns how many were recorded.
UINTN WalkFormSet(const UINT8 *Ifr, UINTN Size, DeclaredStore *Stores, UINTN Capacity) {
  UINTN Count = 0;
  bool QuestionCurrent = false;
  bool QuestionBound = false;
  for (UINTN Offset = 0, Length; (Length = OpcodeLength(Ifr, Offset, Size)) != 0; Offset += Length) {
    const UINT8 *Op = Ifr + Offset;
    switch (Op[0]) {
      case IfrVarStore: {
        // The shortest accepted declaration is 23 bytes, leaving one byte for the name.
        if (Length <= VARSTORE_NAME_OFFSET || Count == Capacity) {
          return Count;  // a declaration too short for its name is malformed
        }
        DeclaredStore &Store = Stores[Count++];
        CopyBytes(&Store.Guid, Op + VARSTORE_GUID_OFFSET, sizeof(EFI_GUID));
        Store.VarStoreId = Read16(Op + VARSTORE_ID_OFFSET);
        Store.Size = Read16(Op + VARSTORE_SIZE_OFFSET);
        Store.Name = Op + VARSTORE_NAME_OFFSET;
        Store.NameLength = 0;
        while (VARSTORE_NAME_OFFSET + Store.NameLength < Length && Store.Name[Store.NameLength] != 0) {
          Store.NameLength++;
        }
        break;
      }
      case IfrOneOf:
      case IfrCheckBox:
      case IfrNumeric:
      case IfrOrderedList: {
        // The id occupies bytes 8 and 9, so the opcode needs at least 10 bytes.
        if (Length < QUESTION_VARSTORE_ID_OFFSET + 2) {
          return Count;
        }
        UINT16 VarStoreId = Read16(Op + QUESTION_VARSTORE_ID_OFFSET);
        QuestionCurrent = true;
        QuestionBound = false;
        // Only stores declared earlier in the walk count. A question whose id matches none of them
        // is current but unbound.
        for (UINTN Index = 0; Index < Count; Index++) {
          QuestionBound = QuestionBound || Stores[Index].VarStoreId == VarStoreId;
        }
        break;
      }
      case IfrDate:
      case IfrTime:
        // With no current question, an option or default that follows a date or time ends the
        // walk.
        QuestionCurrent = false;
        QuestionBound = false;
        break;
      case IfrOneOfOption:
        // Stopping here still keeps the stores recorded so far.
        if (!QuestionCurrent || !QuestionBound) {
          return Count;
        }
        break;
      case IfrDefault:
        // Unlike an option, a default is accepted after an unbound question.
        if (!QuestionCurrent) {
          return Count;
        }
        break;
      default:
        break;
    }
  }
  return Count;
}

}  // namespace

// Copies the IFR of the first formset found in the handle's package list. On success the caller
// owns *Ifr and must free it.
EFI_STATUS GetFormSetIfr(EFI_HII_HANDLE Handle, UINTN *Size, UINT8 **Ifr) {
  if (Handle == nullptr || Size == nullptr || Ifr == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (HiiDatabaseService == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINTN ExportSize = 0;
  // A size of 0 with no buffer makes the database report the size needed, so EFI_BUFFER_TOO_SMALL
  // is the expected answer.
  EFI_STATUS Status = HiiDatabaseService->ExportPackageLists(HiiDatabaseService, Handle, &ExportSize, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status == EFI_SUCCESS ? EFI_NOT_FOUND : Status;
  }
  auto *List = static_cast<UINT8 *>(AllocPool(ExportSize));
  if (List == nullptr) {
    return EFI_BUFFER_TOO_SMALL;
  }
  Status = HiiDatabaseService->ExportPackageLists(HiiDatabaseService, Handle, &ExportSize,
                                                  reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List));
  if (Status != EFI_SUCCESS) {
    FreeAndClear(&List);
    return Status;
  }
  Status = EFI_NOT_FOUND;
  UINTN ListEnd = 0;
  if (ExportSize >= PACKAGE_LIST_HEADER_SIZE) {
    ListEnd = Read32(List + OFFSET_OF(EFI_HII_PACKAGE_LIST_HEADER, PackageLength));
    // The length the list declares is capped at what was exported. For an export shorter than the
    // header ListEnd stays 0 and the loop does not run.
    ListEnd = ListEnd < ExportSize ? ListEnd : ExportSize;
  }
  // Package by package; a package shorter than its header or running past
  // the list ends the walk.
  for (UINTN Offset = PACKAGE_LIST_HEADER_SIZE; Status == EFI_NOT_FOUND && Offset + PACKAGE_HEADER_SIZE <= ListEnd;) {
    UINT32 Header = Read32(List + Offset);
    // A header of 0x02000120 is a forms package (type 2) of 0x120 bytes.
    UINTN Length = Header & 0xFFFFFF;
    if (Length < PACKAGE_HEADER_SIZE || Length > ListEnd - Offset) {
      break;
    }
    if ((Header >> 24) == EFI_HII_PACKAGE_FORMS) {
      const UINT8 *Package = List + Offset;
      for (UINTN Op = PACKAGE_HEADER_SIZE, OpLength; (OpLength = OpcodeLength(Package, Op, Length)) != 0;
           Op += OpLength) {
        if (Package[Op] == IfrFormSet) {
          *Ifr = static_cast<UINT8 *>(AllocCopy(Length - Op, Package + Op));
          *Size = Length - Op;
          // Either result differs from EFI_NOT_FOUND, which also stops the outer loop; the break
          // leaves only the opcode loop.
          Status = *Ifr == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
          break;
        }
      }
    }
    Offset += Length;
  }
  FreeAndClear(&List);
  return Status;
}

// Ifr must stay allocated throughout, as the temporary records point into it for their names.
void MergeFormSetStores(LIST_ENTRY *Head, const UINT8 *Ifr, UINTN Size) {
  if (Head == nullptr || Ifr == nullptr) {
    return;
  }
  UINTN Capacity = CountVarStores(Ifr, Size);
  if (Capacity == 0) {
    return;
  }
  auto *Stores = static_cast<DeclaredStore *>(AllocZeroed(Capacity * sizeof(DeclaredStore)));
  if (Stores == nullptr) {
    return;
  }
  UINTN Count = WalkFormSet(Ifr, Size, Stores, Capacity);
  for (UINTN Index = 0; Index < Count; Index++) {
    AppendStore(Head, Stores[Index]);
  }
  FreeAndClear(&Stores);
}

// Returns a circular list, empty when Head links to itself, to be released with FreeVarStoreList.
// NULL means the head could not be allocated.
LIST_ENTRY *CollectVarStores() {
  auto *Head = static_cast<LIST_ENTRY *>(AllocZeroed(sizeof(LIST_ENTRY)));
  if (Head == nullptr) {
    return nullptr;
  }
  Head->ForwardLink = Head;
  Head->BackLink = Head;
  EFI_HII_HANDLE *Handles = FindHiiHandles(nullptr);
  for (UINTN Index = 0; Handles != nullptr && Handles[Index] != nullptr; Index++) {
    UINTN Size = 0;
    UINT8 *Ifr = nullptr;
    if (GetFormSetIfr(Handles[Index], &Size, &Ifr) == EFI_SUCCESS && Size != 0) {
      MergeFormSetStores(Head, Ifr, Size);
    }
    // The IFR can go now because AppendStore made its own copies of the names.
    FreeAndClear(&Ifr);
  }
  FreeAndClear(&Handles);
  return Head;
}

void FreeVarStoreList(LIST_ENTRY *Head) {
  if (Head == nullptr) {
    return;
  }
  LIST_ENTRY *Link = Head->ForwardLink;
  while (Link != Head) {
    auto *Entry = reinterpret_cast<VarStoreEntry *>(Link);
    // The next link is read before the entry holding it is freed.
    Link = Link->ForwardLink;
    FreeAndClear(&Entry->Name);
    FreeAndClear(&Entry);
  }
  FreeAndClear(&Head);
}

CHAR16 *MakeCustomBsName(const CHAR16 *Name) {
  if (Name == nullptr) {
    return nullptr;
  }
  // The suffix has 10 characters, and the 4 extra bytes cover the NUL. "Setup" gives (5 + 10) * 2
  // + 4 = 34 bytes, of which the text and its NUL use 32.
  UINTN Size = (StrLength(Name) + 10) * sizeof(CHAR16) + 4;
  auto *Result = static_cast<CHAR16 *>(AllocZeroed(Size));
  if (Result != nullptr) {
    FormatUnicode(Result, Size, u"%s%s", Name, u"_CUSTOM_BS");
  }
  return Result;
}
