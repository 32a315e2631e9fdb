#include "PasswordService.h"

#include <Guid/VariableNamespaces.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

namespace platform {

PasswordService *PasswordService::Active = nullptr;
PasswordChangeNotifyDouble *PasswordChangeNotifyDouble::Active = nullptr;

namespace {

constexpr UINT32 StoreVersion = 1;
constexpr size_t StoreHeaderBytes = 8;
// A slot takes 4 bytes for flag and padding, 4 for the iteration count, 16 for the salt and 32 for
// the hash. The whole variable is therefore 8 + 2 * 56 = 120 bytes, and Stored() accepts no other
// size.
constexpr size_t StoreSlotBytes = 56;
constexpr size_t SlotCount = 2;
constexpr size_t StoreBytes = StoreHeaderBytes + SlotCount * StoreSlotBytes;

// KV_SecurityOptions as the policy reads it, and its standard defaults.
constexpr size_t PolicyBytes = 7;
struct Policy {
  UINT16 MinimumLength = PasswordService::DefaultMinimumLength;
  bool Symbol = false;
  bool Number = false;
  bool UpperCase = false;
  bool LowerCase = false;
  bool SpacesAllowed = false;
};

// Copies the bytes instead of casting the pointer, so the offset needs no alignment. The byte
// order is the host's.
UINT32 Read32(const UINT8 *Bytes) {
  UINT32 Value;
  std::memcpy(&Value, Bytes, sizeof(Value));
  return Value;
}

void Write32(UINT8 *Bytes, UINT32 Value) { std::memcpy(Bytes, &Value, sizeof(Value)); }

// Characters before the NUL, when one comes within Limit characters.
std::optional<size_t> TextLength(const CHAR16 *Text, size_t Limit) {
  if (Text == nullptr) {
    return std::nullopt;
  }
  // The loop includes Limit itself, so a text of exactly Limit characters passes: with a limit of
  // 32, a NUL at index 32 gives 32, while 33 characters give nothing. Nothing past index Limit is
  // read.
  for (size_t Index = 0; Index <= Limit; Index++) {
    if (Text[Index] == 0) {
      return Index;
    }
  }
  return std::nullopt;
}

// The four ranges are the printable ASCII characters other than letters, digits and the space, so
// a space does not satisfy the symbol rule.
bool IsSymbol(CHAR16 C) {
  return (C >= 0x21 && C <= 0x2F) || (C >= 0x3A && C <= 0x40) || (C >= 0x5B && C <= 0x60) || (C >= 0x7B && C <= 0x7E);
}

// Fills the unused members of both protocol tables, so that calling one returns a status instead
// of jumping through a null pointer.
EFI_STATUS EFIAPI ServiceReserved() { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI ThunkSetPassword(CHAR16 *Name, CHAR16 *Password, UINT64 *Param) {
  return PasswordService::Active->SetPassword(Name, Password, Param);
}
EFI_STATUS EFIAPI ThunkChangePassword(UINT64 Key, UINT8, CHAR16 *Old, CHAR16 *New) {
  return PasswordService::Active->ChangePassword(Key, Old, New);
}
BOOLEAN EFIAPI ThunkClearPassword(UINT64 Key) { return PasswordService::Active->ClearPassword(Key); }
BOOLEAN EFIAPI ThunkVerifyPassword(UINT64 Key, UINT8, void *, CHAR16 *Password, UINTN LengthInBytes) {
  return PasswordService::Active->VerifyPassword(Key, Password, LengthInBytes);
}
EFI_STATUS EFIAPI ThunkGetPasswordInfo(CHAR16 *Name, CHAR16 *, UINTN *Size, PasswordInfoRecord *Record,
                                       UINTN *Exists) {
  return PasswordService::Active->GetPasswordInfo(Name, Size, Record, Exists);
}
EFI_STATUS EFIAPI ThunkCheckPasswordChangeAllowed() { return PasswordService::Active->ChangeAllowed; }
void EFIAPI ThunkCommitPendingPasswords(UINT8 Commit) { PasswordService::Active->CommitPendingPasswords(Commit); }

EFI_STATUS EFIAPI ThunkPasswordChanged(CHAR16 *Name, UINT8 Set) {
  // A null name, or one without a NUL within 64 characters, is still recorded, with an empty name.
  auto Length = TextLength(Name, 64);
  PasswordChangeNotifyDouble::Active->Calls.push_back({Length ? std::u16string(Name, *Length) : u"", Set});
  return EFI_SUCCESS;
}

}  // namespace

// The position in this list selects the slot in the stored variable and, plus one, the key.
// Reordering the names would attach stored hashes to the wrong password.
const std::array<std::u16string, 2> &PasswordService::Names() {
  static const std::array<std::u16string, 2> List = {u"AdminPW", u"PowerOnPW"};
  return List;
}

// Previous takes the old Active before the body replaces it, so the newest instance answers
// protocol calls and the older one returns when it is destroyed. Instances have to be destroyed in
// reverse order of construction for this chain to hold.
PasswordService::PasswordService(DxeCore &TheCore, VariableStore &TheStore)
    : Core(TheCore), Store(TheStore), Previous(Active) {
  Active = this;
  Interface.SetPassword = ThunkSetPassword;
  Interface.ChangePassword = ThunkChangePassword;
  Interface.ClearPassword = ThunkClearPassword;
  Interface.VerifyPassword = ThunkVerifyPassword;
  Interface.Reserved4 = ServiceReserved;
  Interface.Reserved5 = ServiceReserved;
  Interface.Reserved6 = ServiceReserved;
  Interface.GetPasswordInfo = ThunkGetPasswordInfo;
  Interface.Reserved8 = ServiceReserved;
  Interface.Reserved9 = ServiceReserved;
  Interface.Reserved10 = ServiceReserved;
  Interface.Reserved11 = ServiceReserved;
  Interface.Reserved12 = ServiceReserved;
  Interface.CheckPasswordChangeAllowed = ThunkCheckPasswordChangeAllowed;
  Interface.CommitPendingPasswords = ThunkCommitPendingPasswords;
}

PasswordService::~PasswordService() {
  if (Active == this) {
    Active = Previous;
  }
}

// Present is read only here, so it must be set before the call. The installed pointer refers to a
// member of this object, which must therefore outlive any use of the protocol.
void PasswordService::Install() {
  if (!Present) {
    return;
  }
  EFI_HANDLE Handle = nullptr;
  Core.InstallProtocol(&Handle, &PasswordServicesProtocolGuid, EFI_NATIVE_INTERFACE, &Interface);
}

std::optional<PasswordService::Slots> PasswordService::Stored() const {
  const Variable *Entry = Store.Find(VariableName, PasswordServiceVarGuid);
  Slots Result{};
  if (Entry == nullptr) {
    return Result;  // no password was ever committed
  }
  const std::vector<UINT8> &Data = Entry->Data;
  if (Data.size() != StoreBytes || Read32(Data.data()) != StoreVersion || Read32(Data.data() + 4) != SlotCount) {
    return std::nullopt;
  }
  for (size_t Index = 0; Index < SlotCount; Index++) {
    const UINT8 *Bytes = Data.data() + StoreHeaderBytes + Index * StoreSlotBytes;
    Slot &Each = Result[Index];
    if (Bytes[0] > 1 || Bytes[1] != 0 || Bytes[2] != 0 || Bytes[3] != 0) {
      return std::nullopt;
    }
    Each.Set = Bytes[0] == 1;
    Each.Iterations = Read32(Bytes + 4);
    if (Each.Set && !AcceptedIterations(Each.Iterations)) {
      return std::nullopt;
    }
    std::memcpy(Each.Salt.data(), Bytes + 8, SaltBytes);
    std::memcpy(Each.Hash.data(), Bytes + 8 + SaltBytes, HashBytes);
  }
  return Result;
}

bool PasswordService::AcceptedIterations(UINT32 Count) const {
  UINT64 Lowest = std::max<UINT64>(1, Iterations / AcceptedIterationsBelow);
  UINT64 Highest = UINT64{Iterations} * AcceptedIterationsAbove;
  return Count >= Lowest && Count <= Highest;
}

// Lays each pending slot over the stored one. If AdminPW is stored and a clear of it is pending,
// the result shows it unset while Stored() still shows it set. An unreadable store gives no
// result, whatever is pending.
std::optional<PasswordService::Slots> PasswordService::Effective() const {
  auto Result = Stored();
  if (Result) {
    for (size_t Index = 0; Index < SlotCount; Index++) {
      if (Pending[Index]) {
        (*Result)[Index] = *Pending[Index];
      }
    }
  }
  return Result;
}

std::optional<size_t> PasswordService::SlotOf(const CHAR16 *Name) {
  auto Length = TextLength(Name, 64);
  if (!Length) {
    return std::nullopt;
  }
  std::u16string Text(Name, *Length);
  for (size_t Index = 0; Index < Names().size(); Index++) {
    if (Names()[Index] == Text) {
      return Index;
    }
  }
  return std::nullopt;
}

std::optional<size_t> PasswordService::SlotOfKey(UINT64 Key) {
  // Keys start at 1: key 1 is slot 0 and key 2 is slot 1. Zero is refused before the subtraction,
  // which would otherwise wrap around.
  if (Key == 0 || Key > SlotCount) {
    return std::nullopt;
  }
  return static_cast<size_t>(Key - 1);
}

std::optional<bool> PasswordService::StoredSet(const std::u16string &Name) const {
  auto Slot = SlotOf(reinterpret_cast<const CHAR16 *>(Name.c_str()));
  auto All = Stored();
  if (!Slot || !All) {
    return std::nullopt;
  }
  return (*All)[*Slot].Set;
}

std::optional<bool> PasswordService::EffectiveSet(const std::u16string &Name) const {
  auto Slot = SlotOf(reinterpret_cast<const CHAR16 *>(Name.c_str()));
  auto All = Effective();
  if (!Slot || !All) {
    return std::nullopt;
  }
  return (*All)[*Slot].Set;
}

// A pending clear counts too, since it is an optional that holds an unset slot.
bool PasswordService::HasPending() const { return Pending[0].has_value() || Pending[1].has_value(); }

EFI_STATUS PasswordService::CheckPolicy(const CHAR16 *Password, size_t Length) const {
  Policy Rules;
  const Variable *Options = Store.Find(u"KV_SecurityOptions", SetupVarGuid);
  if (Options != nullptr && Options->Data.size() >= PolicyBytes) {
    const std::vector<UINT8> &Bytes = Options->Data;
    UINT16 Minimum = static_cast<UINT16>(Bytes[0] | Bytes[1] << 8);
    if (Minimum >= PolicyMinimumLength && Minimum <= PolicyMaximumLength) {
      Rules.MinimumLength = Minimum;
    }
    Rules.Symbol = Bytes[2] != 0;
    Rules.Number = Bytes[3] != 0;
    Rules.UpperCase = Bytes[4] != 0;
    Rules.LowerCase = Bytes[5] != 0;
    Rules.SpacesAllowed = Bytes[6] != 0;
  }
  bool HasSymbol = false, HasNumber = false, HasUpper = false, HasLower = false, HasSpace = false;
  for (size_t Index = 0; Index < Length; Index++) {
    CHAR16 C = Password[Index];
    HasSymbol |= IsSymbol(C);
    HasNumber |= C >= u'0' && C <= u'9';
    HasUpper |= C >= u'A' && C <= u'Z';
    HasLower |= C >= u'a' && C <= u'z';
    HasSpace |= C == u' ';
  }
  bool Met = Length >= Rules.MinimumLength && (!Rules.Symbol || HasSymbol) && (!Rules.Number || HasNumber) &&
             (!Rules.UpperCase || HasUpper) && (!Rules.LowerCase || HasLower) && (Rules.SpacesAllowed || !HasSpace);
  return Met ? EFI_SUCCESS : EFI_SECURITY_VIOLATION;
}

std::optional<PasswordService::Slot> PasswordService::Hashed(const CHAR16 *Password, size_t Length) const {
  Slot Result;
  Result.Set = true;
  Result.Iterations = Iterations;
  // The order matters: the salt must be filled before the derivation reads it, and a failure of
  // either step yields no slot, so a hash with a missing salt cannot be stored.
  if (Iterations == 0 || RAND_bytes(Result.Salt.data(), static_cast<int>(SaltBytes)) != 1 ||
      PKCS5_PBKDF2_HMAC(reinterpret_cast<const char *>(Password), static_cast<int>(Length * sizeof(CHAR16)),
                        Result.Salt.data(), static_cast<int>(SaltBytes), static_cast<int>(Iterations), EVP_sha256(),
                        static_cast<int>(HashBytes), Result.Hash.data()) != 1) {
    return std::nullopt;
  }
  return Result;
}

// Derives a hash from the candidate with the slot's own salt and iteration count, not the current
// Iterations, so older hashes still verify after that setting changes. An unset slot or an empty
// password never matches.
bool PasswordService::Matches(const Slot &Stored, const CHAR16 *Password, size_t Length) {
  if (!Stored.Set || Password == nullptr || Length == 0 || Length > MaxPasswordCharacters) {
    return false;
  }
  std::array<UINT8, HashBytes> Candidate{};
  bool Computed = PKCS5_PBKDF2_HMAC(reinterpret_cast<const char *>(Password), static_cast<int>(Length * sizeof(CHAR16)),
                                    Stored.Salt.data(), static_cast<int>(SaltBytes),
                                    static_cast<int>(Stored.Iterations), EVP_sha256(), static_cast<int>(HashBytes),
                                    Candidate.data()) == 1;
  bool Same = Computed && CRYPTO_memcmp(Candidate.data(), Stored.Hash.data(), HashBytes) == 0;
  // The derived hash is wiped with OPENSSL_cleanse because a plain fill of a dying local may be
  // optimised away.
  OPENSSL_cleanse(Candidate.data(), Candidate.size());
  return Same;
}

EFI_STATUS PasswordService::SetPassword(const CHAR16 *Name, const CHAR16 *Password, UINT64 *Param) {
  auto Index = SlotOf(Name);
  auto Length = TextLength(Password, MaxPasswordCharacters);
  if (!Index || !Length || *Length == 0) {
    return EFI_INVALID_PARAMETER;
  }
  auto All = Effective();
  if (!All) {
    return EFI_DEVICE_ERROR;
  }
  // Only an unset password can be set here; a set one must go through ChangePassword or be cleared
  // first. Since pending changes count, a clear followed by a set works without a commit in
  // between.
  if ((*All)[*Index].Set) {
    return EFI_ALREADY_STARTED;
  }
  EFI_STATUS Status = CheckPolicy(Password, *Length);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  auto New = Hashed(Password, *Length);
  if (!New) {
    return EFI_DEVICE_ERROR;
  }
  Pending[*Index] = *New;
  if (Param != nullptr) {
    *Param = *Index + 1;  // the key of the password
  }
  return EFI_SUCCESS;
}

// The old password is checked against the effective state, so after an uncommitted change it is
// the pending password that must be given.
EFI_STATUS PasswordService::ChangePassword(UINT64 Key, const CHAR16 *Old, const CHAR16 *New) {
  auto Index = SlotOfKey(Key);
  if (!Index) {
    return EFI_INVALID_PARAMETER;
  }
  auto All = Effective();
  if (!All) {
    return EFI_DEVICE_ERROR;
  }
  if (!(*All)[*Index].Set) {
    return EFI_NOT_FOUND;
  }
  auto OldLength = TextLength(Old, MaxPasswordCharacters);
  // The old password is judged before the new one is looked at, so a wrong old password gives
  // EFI_ACCESS_DENIED even when the new one is also unacceptable.
  if (!OldLength || !Matches((*All)[*Index], Old, *OldLength)) {
    return EFI_ACCESS_DENIED;
  }
  auto NewLength = TextLength(New, MaxPasswordCharacters);
  if (!NewLength || *NewLength == 0) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = CheckPolicy(New, *NewLength);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  auto Hash = Hashed(New, *NewLength);
  if (!Hash) {
    return EFI_DEVICE_ERROR;
  }
  Pending[*Index] = *Hash;
  return EFI_SUCCESS;
}

BOOLEAN PasswordService::ClearPassword(UINT64 Key) {
  auto Index = SlotOfKey(Key);
  auto All = Effective();
  if (!Index || !All || !(*All)[*Index].Set) {
    return FALSE;
  }
  // Stores an unset slot, which is a change to commit; an empty optional would mean no change and
  // leave the stored password in force.
  Pending[*Index] = Slot{};
  return TRUE;
}

BOOLEAN PasswordService::VerifyPassword(UINT64 Key, const CHAR16 *Password, UINTN LengthInBytes) {
  auto Index = SlotOfKey(Key);
  auto All = Effective();
  // The length is in bytes and must be whole UTF-16 units: 16 bytes are 8 characters, 15 are
  // refused. It must not count a terminating NUL, because the hashes are made without one.
  if (!Index || !All || LengthInBytes % sizeof(CHAR16) != 0) {
    return FALSE;
  }
  return Matches((*All)[*Index], Password, LengthInBytes / sizeof(CHAR16)) ? TRUE : FALSE;
}

EFI_STATUS PasswordService::GetPasswordInfo(const CHAR16 *Name, UINTN *Size, PasswordInfoRecord *Record,
                                            UINTN *Exists) {
  if (Name == nullptr || Size == nullptr || Exists == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A null record or a small buffer serves as a size query: the needed size is returned and Exists
  // is left alone.
  if (*Size < sizeof(PasswordInfoRecord) || Record == nullptr) {
    *Size = sizeof(PasswordInfoRecord);
    return EFI_BUFFER_TOO_SMALL;
  }
  *Exists = 0;
  auto Index = SlotOf(Name);
  if (!Index) {
    return EFI_NOT_FOUND;
  }
  auto All = Effective();
  if (!All) {
    return EFI_DEVICE_ERROR;
  }
  // The key, then the name as UTF-16 and the iteration count of its hash.
  std::memset(Record, 0, sizeof(*Record));
  UINT64 Key = *Index + 1;
  std::memcpy(Record->Key, &Key, sizeof(Key));
  const std::u16string &Text = Names()[*Index];
  std::memcpy(Record->Service, Text.data(), Text.size() * sizeof(char16_t));
  Write32(Record->Service + 66, (*All)[*Index].Iterations);
  *Size = sizeof(PasswordInfoRecord);
  // An unset password has its record filled in all the same, with Exists at 0; an unknown name
  // returned the same status earlier without touching the record.
  if (!(*All)[*Index].Set) {
    return EFI_NOT_FOUND;
  }
  *Exists = 1;
  return EFI_SUCCESS;
}

// The argument is logged before anything is applied, and the callback runs last, so it sees the
// state after the commit. No failure is reported to the caller; HasPending() still being true
// shows a write that did not succeed.
void PasswordService::CommitPendingPasswords(UINT8 Commit) {
  Commits.push_back(Commit);
  ApplyPending(Commit);
  if (AfterCommit) {
    AfterCommit();
  }
}

void PasswordService::ApplyPending(UINT8 Commit) {
  if (Commit == 0 || !HasPending()) {
    Pending = {};
    if (Commit != 0) {
      CommitStatus = EFI_SUCCESS;
    }
    return;
  }
  auto All = Effective();
  if (!All) {
    CommitStatus = EFI_DEVICE_ERROR;
    return;  // an unreadable store is never written over
  }
  std::vector<UINT8> Data(StoreBytes, 0);
  Write32(Data.data(), StoreVersion);
  Write32(Data.data() + 4, SlotCount);
  for (size_t Index = 0; Index < SlotCount; Index++) {
    UINT8 *Bytes = Data.data() + StoreHeaderBytes + Index * StoreSlotBytes;
    const Slot &Each = (*All)[Index];
    Bytes[0] = Each.Set ? 1 : 0;
    if (Each.Set) {
      Write32(Bytes + 4, Each.Iterations);
      std::memcpy(Bytes + 8, Each.Salt.data(), SaltBytes);
      std::memcpy(Bytes + 8 + SaltBytes, Each.Hash.data(), HashBytes);
    }
  }
  // A failed write keeps the changes pending for the next commit.
  CommitStatus = Store.Set(reinterpret_cast<const CHAR16 *>(VariableName), &PasswordServiceVarGuid,
                           VariableAttributes, Data.size(), Data.data());
  if (CommitStatus == EFI_SUCCESS) {
    Pending = {};
  }
}

PasswordChangeNotifyDouble::PasswordChangeNotifyDouble() : Previous(Active) {
  Active = this;
  Interface.Reserved0 = ServiceReserved;
  Interface.PasswordChanged = ThunkPasswordChanged;
}

PasswordChangeNotifyDouble::~PasswordChangeNotifyDouble() {
  if (Active == this) {
    Active = Previous;
  }
}

// As with the service, Present counts only at this moment, and the object must outlive the
// installed interface.
void PasswordChangeNotifyDouble::Install(DxeCore &Core) {
  if (!Present) {
    return;
  }
  EFI_HANDLE Handle = nullptr;
  Core.InstallProtocol(&Handle, &PasswordChangeNotifyProtocolGuid, EFI_NATIVE_INTERFACE, &Interface);
}

}  // namespace platform
