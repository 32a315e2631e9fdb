// The platform's password service and scripted dialogs, called as the setup
// driver calls them: through the protocols, without This.
#include <Guid/VariableNamespaces.h>
#include <Platform/Dxe/DxeBoot.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

// The test binary is linked with every call of CRYPTO_memcmp routed here
// (--wrap), so that a test can see that a hash is compared by it.
extern "C" int __real_CRYPTO_memcmp(const void *Left, const void *Right, size_t Length);

namespace {
// Never reset, so a test takes the count before a call and looks at the difference.
size_t HashLengthCompares = 0;  // calls of the constant-time compare on 32 bytes
}  // namespace

// The linker sends references to CRYPTO_memcmp here and resolves __real_CRYPTO_memcmp to the
// library's own function, so callers still get the true result. Only compares of 32 bytes, the
// length of a SHA-256 hash, are counted.
extern "C" int __wrap_CRYPTO_memcmp(const void *Left, const void *Right, size_t Length) {
  if (Length == 32) {
    HashLengthCompares++;
  }
  return __real_CRYPTO_memcmp(Left, Right, Length);
}

namespace {

using platform::PasswordService;

class PasswordServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The count that new hashes are made with. It also sets which stored counts the service
    // accepts, so the limits in the iteration test change with it.
    Boot.Passwords.Iterations = 1000;
    Boot.Start();
    void *Interface = nullptr;
    ASSERT_EQ(Boot.Core.LocateProtocol(&PasswordServicesProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
    Service = static_cast<PASSWORD_SERVICES_PROTOCOL *>(Interface);
  }
  // Slot key of a name, from GetPasswordInfo.
  UINT64 KeyOf(const char16_t *Name, EFI_STATUS *Status = nullptr, UINTN *Exists = nullptr) {
    PasswordInfoRecord Record{};
    UINTN Size = sizeof(Record);
    // A start value that is neither 0 nor 1, so a call that leaves the output untouched can't pass
    // for either answer.
    UINTN Found = 9;
    CHAR16 Owner[1] = {0};
    EFI_STATUS Result = Service->GetPasswordInfo(const_cast<CHAR16 *>(Name), Owner, &Size, &Record, &Found);
    if (Status != nullptr) {
      *Status = Result;
    }
    if (Exists != nullptr) {
      *Exists = Found;
    }
    UINT64 Key = 0;
    std::memcpy(&Key, Record.Key, sizeof(Key));
    return Key;
  }
  EFI_STATUS Set(const char16_t *Name, const char16_t *Password) {
    UINT64 Param = 0xFFFFFFFF;
    return Service->SetPassword(const_cast<CHAR16 *>(Name), const_cast<CHAR16 *>(Password), &Param);
  }
  // The length is passed in bytes and leaves out the terminating zero: Secret12 is 16.
  BOOLEAN Verify(UINT64 Key, const std::u16string &Password) {
    return Service->VerifyPassword(Key, 1, nullptr, const_cast<CHAR16 *>(Password.c_str()),
                                   Password.size() * sizeof(CHAR16));
  }
  // The options by index, as the policy cases use them: 0 and 1 hold the minimum length, low byte
  // first, 2 requires a symbol, 3 a digit, 4 an upper-case and 5 a lower-case letter, and 6 allows
  // spaces.
  void PutPolicy(std::vector<UINT8> Options) {
    Boot.Variables.Put(u"KV_SecurityOptions", SetupVarGuid, 7, std::move(Options));
  }
  // Null as long as the variable does not exist. It is looked up anew on each call, so call it
  // after the commit or Put whose effect is wanted.
  const platform::Variable *Stored() const {
    return Boot.Variables.Find(PasswordService::VariableName, platform::PasswordServiceVarGuid);
  }

  platform::DxeBoot Boot;
  PASSWORD_SERVICES_PROTOCOL *Service = nullptr;
};

// The key is returned for a known name even when no password is set. NOT_FOUND alone does not tell
// an unset name from an unknown one; SetPassword does, with EFI_INVALID_PARAMETER for UserPW. A
// pending password already counts as set, hence EFI_ALREADY_STARTED on the second SetPassword
// without any commit.
TEST_F(PasswordServiceTest, InfoTellsSetFromUnsetAndKnowsOnlyItsNames) {
  EFI_STATUS Status;
  UINTN Exists;
  EXPECT_EQ(KeyOf(u"AdminPW", &Status, &Exists), 1u);
  EXPECT_EQ(Status, EFI_NOT_FOUND);
  EXPECT_EQ(Exists, 0u);
  ASSERT_EQ(Set(u"AdminPW", u"Secret12"), EFI_SUCCESS);
  EXPECT_EQ(KeyOf(u"AdminPW", &Status, &Exists), 1u);
  EXPECT_EQ(Status, EFI_SUCCESS);
  EXPECT_EQ(Exists, 1u);
  EXPECT_EQ(KeyOf(u"PowerOnPW", &Status, &Exists), 2u);
  EXPECT_EQ(Status, EFI_NOT_FOUND);
  KeyOf(u"UserPW", &Status, &Exists);
  EXPECT_EQ(Status, EFI_NOT_FOUND);
  EXPECT_EQ(Set(u"UserPW", u"Secret12"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Set(u"AdminPW", u"Other123"), EFI_ALREADY_STARTED);

  // With no record buffer the call fails although a size of 100 is claimed, and it writes the
  // needed size back.
  UINTN Size = 100;
  UINTN Found = 0;
  CHAR16 Owner[1] = {0};
  EXPECT_EQ(Service->GetPasswordInfo(const_cast<CHAR16 *>(u"AdminPW"), Owner, &Size, nullptr, &Found),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, sizeof(PasswordInfoRecord));
}

// A password that breaks the policy gives EFI_SECURITY_VIOLATION, while an empty one or one over
// 32 characters gives EFI_INVALID_PARAMETER.
TEST_F(PasswordServiceTest, ThePolicyOfTheSecurityOptions) {
  struct Case {
    const char *Name;
    std::vector<UINT8> Options;  // bytes 0 to 6; empty: no variable (the defaults)
    const char16_t *Password;
    EFI_STATUS Status;
  };
  const Case Cases[] = {
      {"defaults want eight characters", {}, u"Seven77", EFI_SECURITY_VIOLATION},
      {"defaults take eight", {}, u"eight888", EFI_SUCCESS},
      {"defaults refuse spaces", {}, u"eight 88", EFI_SECURITY_VIOLATION},
      {"spaces allowed", {4, 0, 0, 0, 0, 0, 1}, u"a b c", EFI_SUCCESS},
      {"minimum length 12", {12, 0, 0, 0, 0, 0, 0}, u"elevenchars", EFI_SECURITY_VIOLATION},
      {"symbol required", {4, 0, 1, 0, 0, 0, 0}, u"abcd1234", EFI_SECURITY_VIOLATION},
      {"symbol given", {4, 0, 1, 0, 0, 0, 0}, u"abcd#234", EFI_SUCCESS},
      {"number required", {4, 0, 0, 1, 0, 0, 0}, u"abcdefgh", EFI_SECURITY_VIOLATION},
      {"upper case required", {4, 0, 0, 0, 1, 0, 0}, u"abcdefgh", EFI_SECURITY_VIOLATION},
      {"lower case required", {4, 0, 0, 0, 0, 1, 0}, u"ABCDEFGH", EFI_SECURITY_VIOLATION},
      {"every class given", {8, 0, 1, 1, 1, 1, 0}, u"Ab1!efgh", EFI_SUCCESS},
      // The minimum length is held to the form's range 4 to 32; outside it
      // the default minimum of 8 holds.
      {"minimum length 0 is the default", {0, 0, 0, 0, 0, 0, 0}, u"a", EFI_SECURITY_VIOLATION},
      {"minimum length 1 is the default", {1, 0, 0, 0, 0, 0, 0}, u"abcdefg", EFI_SECURITY_VIOLATION},
      {"minimum length 3 is the default", {3, 0, 0, 0, 0, 0, 0}, u"abcd", EFI_SECURITY_VIOLATION},
      {"minimum length 4 holds", {4, 0, 0, 0, 0, 0, 0}, u"abcd", EFI_SUCCESS},
      {"minimum length 4 refuses 3", {4, 0, 0, 0, 0, 0, 0}, u"abc", EFI_SECURITY_VIOLATION},
      {"minimum length 32 holds", {32, 0, 0, 0, 0, 0, 0}, u"0123456789012345678901234567890", EFI_SECURITY_VIOLATION},
      {"minimum length 32 takes 32", {32, 0, 0, 0, 0, 0, 0}, u"01234567890123456789012345678901", EFI_SUCCESS},
      {"minimum length 33 is the default", {33, 0, 0, 0, 0, 0, 0}, u"eight888", EFI_SUCCESS},
      {"minimum length 0x0104 is the default", {4, 1, 0, 0, 0, 0, 0}, u"eight888", EFI_SUCCESS},
      {"an empty password", {}, u"", EFI_INVALID_PARAMETER},
      {"longer than 32 characters", {}, u"0123456789012345678901234567890123", EFI_INVALID_PARAMETER},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Name);
    if (Each.Options.empty()) {
      // Writing no data removes the variable, so the defaults apply and not the options of the
      // case before.
      Boot.Variables.Put(u"KV_SecurityOptions", SetupVarGuid, 7, {});
    } else {
      PutPolicy(Each.Options);
    }
    EXPECT_EQ(Set(u"PowerOnPW", Each.Password), Each.Status);
    if (Each.Status == EFI_SUCCESS) {
      // The accepted password would make the next SetPassword answer EFI_ALREADY_STARTED. Clearing
      // key 2, PowerOnPW, and committing with 0 drops the pending state again.
      EXPECT_TRUE(Service->ClearPassword(2));
      Service->CommitPendingPasswords(0);
    }
  }
}

// A commit with 1 writes what is pending, a commit with 0 discards it and leaves the stored record
// in force. Until either is called, VerifyPassword answers for the pending state, both for a new
// password and for a cleared one.
TEST_F(PasswordServiceTest, PendingUntilCommittedAndNeverTheText) {
  ASSERT_EQ(Set(u"AdminPW", u"Secret12"), EFI_SUCCESS);
  EXPECT_EQ(Stored(), nullptr);
  EXPECT_TRUE(Verify(1, u"Secret12"));
  Service->CommitPendingPasswords(1);
  ASSERT_NE(Stored(), nullptr);
  EXPECT_EQ(Stored()->Attributes, PasswordService::VariableAttributes);
  const std::vector<UINT8> &Data = Stored()->Data;
  // An 8-byte header and two slots of 56 bytes make 8 + 2 * 56 = 120. For slot 0, byte 8 of the
  // record tells whether a password is set, the iteration count is at 12, the 16-byte salt at 16
  // and the 32-byte hash at 32.
  ASSERT_EQ(Data.size(), 120u);

  // The stored record is the PBKDF2-HMAC-SHA-256 of the UTF-16 bytes with
  // the stored salt and count, as OpenSSL computes it independently.
  UINT32 Iterations = 0;
  std::memcpy(&Iterations, Data.data() + 12, 4);
  EXPECT_EQ(Data[8], 1);
  EXPECT_EQ(Iterations, 1000u);
  std::u16string Text = u"Secret12";
  UINT8 Expected[32];
  // The hash input is the 16 bytes of the eight characters, without the terminating zero; one byte
  // more or less would give another hash.
  ASSERT_EQ(PKCS5_PBKDF2_HMAC(reinterpret_cast<const char *>(Text.data()), static_cast<int>(Text.size() * 2),
                              Data.data() + 16, 16, static_cast<int>(Iterations), EVP_sha256(), 32, Expected),
            1);
  EXPECT_EQ(std::memcmp(Data.data() + 32, Expected, 32), 0);

  // Change and clear stay pending; the drop keeps the stored password.
  EXPECT_EQ(Service->ChangePassword(1, 1, const_cast<CHAR16 *>(u"Wrong123"), const_cast<CHAR16 *>(u"Better34")),
            EFI_ACCESS_DENIED);
  EXPECT_EQ(Service->ChangePassword(1, 1, const_cast<CHAR16 *>(u"Secret12"), const_cast<CHAR16 *>(u"Better34")),
            EFI_SUCCESS);
  EXPECT_TRUE(Verify(1, u"Better34"));
  Service->CommitPendingPasswords(0);
  EXPECT_TRUE(Verify(1, u"Secret12"));
  EXPECT_FALSE(Verify(1, u"Better34"));
  EXPECT_TRUE(Service->ClearPassword(1));
  // Nothing is left to clear, since the pending clear already counts.
  EXPECT_FALSE(Service->ClearPassword(1));
  EXPECT_FALSE(Verify(1, u"Secret12"));
  Service->CommitPendingPasswords(1);
  // A committed clear leaves the variable in place with the slot's set flag at 0.
  EXPECT_EQ(Stored()->Data[8], 0);

  // Lengths that are no whole characters, or none, never verify.
  ASSERT_EQ(Set(u"AdminPW", u"Secret12"), EFI_SUCCESS);
  EXPECT_EQ(Service->VerifyPassword(1, 1, nullptr, const_cast<CHAR16 *>(u"Secret12"), 15), FALSE);
  EXPECT_EQ(Service->VerifyPassword(1, 1, nullptr, nullptr, 0), FALSE);
  // The password and its length are right, but there is no slot with key 3.
  EXPECT_EQ(Service->VerifyPassword(3, 1, nullptr, const_cast<CHAR16 *>(u"Secret12"), 16), FALSE);
}

// One record has the wrong size, one another version and one a set slot with an iteration count of
// 0. For all three, reading and setting report EFI_DEVICE_ERROR and verifying fails, so damage is
// not mistaken for a missing password, which would let a new one be set.
TEST_F(PasswordServiceTest, AStoreOfAnotherFormFailsClosed) {
  const std::vector<std::vector<UINT8>> Damaged = {
      std::vector<UINT8>(119, 0),
      [] {
        std::vector<UINT8> Bytes(120, 0);
        Bytes[0] = 2;  // another version
        return Bytes;
      }(),
      [] {
        std::vector<UINT8> Bytes(120, 0);
        Bytes[0] = 1;
        Bytes[4] = 2;
        Bytes[8] = 1;  // set, with an iteration count of 0
        return Bytes;
      }(),
  };
  for (const auto &Bytes : Damaged) {
    Boot.Variables.Put(PasswordService::VariableName, platform::PasswordServiceVarGuid, 3, Bytes);
    EFI_STATUS Status;
    KeyOf(u"AdminPW", &Status);
    EXPECT_EQ(Status, EFI_DEVICE_ERROR);
    EXPECT_EQ(Set(u"AdminPW", u"Secret12"), EFI_DEVICE_ERROR);
    EXPECT_FALSE(Verify(1, u"Secret12"));
    Service->CommitPendingPasswords(1);
    EXPECT_EQ(Stored()->Data, Bytes) << "a store of another form is never written over";
  }
}

// A stored record whose slot 0 holds Password hashed with Iterations.
std::vector<UINT8> RecordOf(const std::u16string &Password, UINT32 Iterations) {
  std::vector<UINT8> Bytes(120, 0);
  Bytes[0] = 1;
  Bytes[4] = 2;
  Bytes[8] = 1;
  std::memcpy(Bytes.data() + 12, &Iterations, 4);
  // A fixed salt, A0 to AF, gives the same record on each call with the same arguments.
  for (size_t Index = 0; Index < 16; Index++) {
    Bytes[16 + Index] = static_cast<UINT8>(0xA0 + Index);
  }
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used in
  // a function that returns one.
  EXPECT_EQ(PKCS5_PBKDF2_HMAC(reinterpret_cast<const char *>(Password.data()), static_cast<int>(Password.size() * 2),
                              Bytes.data() + 16, 16, static_cast<int>(Iterations), EVP_sha256(), 32, Bytes.data() + 32),
            1);
  return Bytes;
}

// The accepted range runs from half the service's count to four times it, 1000 / 2 = 500 and 1000
// * 4 = 4000, both ends included.
TEST_F(PasswordServiceTest, StoredIterationCountsOnlyNearTheServicesOwn) {
  // The fixture's service hashes with 1000 iterations: it takes 500 to 4000.
  struct Case {
    UINT32 Iterations;
    bool Accepted;
  };
  const Case Cases[] = {{1, false}, {499, false}, {500, true}, {1000, true}, {4000, true}, {4001, false},
                        {0x7FFFFFFF, false}};
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Iterations);
    // A huge count is not computed here: a service that refuses it never
    // computes it either.
    std::vector<UINT8> Bytes = RecordOf(u"Secret12", std::min<UINT32>(Each.Iterations, 5000));
    // Puts the real count over the capped one. For 0x7FFFFFFF the hash in the record then belongs
    // to 5000 iterations, which does not matter because the record has to be refused before any
    // hashing.
    std::memcpy(Bytes.data() + 12, &Each.Iterations, 4);
    Boot.Variables.Put(PasswordService::VariableName, platform::PasswordServiceVarGuid, 3, Bytes);
    EFI_STATUS Status;
    UINTN Exists;
    KeyOf(u"AdminPW", &Status, &Exists);
    EXPECT_EQ(Status, Each.Accepted ? EFI_SUCCESS : EFI_DEVICE_ERROR);
    EXPECT_EQ(Verify(1, u"Secret12"), Each.Accepted ? TRUE : FALSE);
    // The damaged slot is AdminPW's, yet a password for PowerOnPW is refused as well: one bad slot
    // makes the whole record unusable.
    EXPECT_EQ(Set(u"PowerOnPW", u"Power123"), Each.Accepted ? EFI_SUCCESS : EFI_DEVICE_ERROR);
    Service->CommitPendingPasswords(1);
    if (!Each.Accepted) {
      EXPECT_EQ(Stored()->Data, Bytes) << "a damaged record is never written over";
    }
    // Removes the record, along with the PowerOnPW committed for an accepted count, so the next
    // count starts without either.
    Boot.Variables.Put(PasswordService::VariableName, platform::PasswordServiceVarGuid, 3, {});
  }
}

// The planted record has attributes 7 and no set slot, so it can be read and SetPassword works;
// only the write at commit fails. The outcome of the commit is read from CommitStatus.
TEST_F(PasswordServiceTest, AFailedCommitIsReportedAndKeepsThePasswordPending) {
  // A record of the right form under attributes the service never writes:
  // its write is refused.
  std::vector<UINT8> Planted(120, 0);
  Planted[0] = 1;
  Planted[4] = 2;
  Boot.Variables.Put(PasswordService::VariableName, platform::PasswordServiceVarGuid, 7, Planted);
  ASSERT_EQ(Set(u"AdminPW", u"Secret12"), EFI_SUCCESS);
  Service->CommitPendingPasswords(1);
  EXPECT_EQ(Boot.Passwords.CommitStatus, EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Boot.Passwords.HasPending());
  EXPECT_TRUE(Verify(1, u"Secret12"));
  EXPECT_EQ(Stored()->Data, Planted);

  // Once the store takes the write, the same pending password is committed.
  Boot.Variables.Put(PasswordService::VariableName, platform::PasswordServiceVarGuid, 3, Planted);
  // No new SetPassword comes before this, so the password written is the one kept from the failed
  // commit.
  Service->CommitPendingPasswords(1);
  EXPECT_EQ(Boot.Passwords.CommitStatus, EFI_SUCCESS);
  EXPECT_FALSE(Boot.Passwords.HasPending());
  EXPECT_EQ(Stored()->Data[8], 1);
}

TEST_F(PasswordServiceTest, EqualPasswordsGetDifferentSaltsAndHashes) {
  ASSERT_EQ(Set(u"AdminPW", u"Secret12"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"PowerOnPW", u"Secret12"), EFI_SUCCESS);
  Service->CommitPendingPasswords(1);
  const std::vector<UINT8> &Data = Stored()->Data;
  // Slot 0 starts after the 8-byte header and slot 1 follows 56 bytes later. Within a slot the
  // salt is at 8 and the hash at 24, so for the first slot the compares below cover record bytes
  // 16 to 31 and 32 to 63.
  const UINT8 *First = Data.data() + 8, *Second = Data.data() + 8 + 56;
  EXPECT_NE(std::memcmp(First + 8, Second + 8, 16), 0) << "the salts differ";
  EXPECT_NE(std::memcmp(First + 24, Second + 24, 32), 0) << "so do the hashes";
  EXPECT_TRUE(Verify(1, u"Secret12"));
  EXPECT_TRUE(Verify(2, u"Secret12"));
}

TEST_F(PasswordServiceTest, AHashDifferingInAnyByteDoesNotVerify) {
  // The comparison covers the whole hash: a record altered in its first,
  // a middle or its last byte refuses the password it was made from.
  for (size_t Byte : {size_t{0}, size_t{15}, size_t{31}}) {
    SCOPED_TRACE(Byte);
    std::vector<UINT8> Bytes = RecordOf(u"Secret12", 1000);
    Boot.Variables.Put(PasswordService::VariableName, platform::PasswordServiceVarGuid, 3, Bytes);
    // Shows that the untouched record verifies, so the refusal below can come only from the
    // changed byte.
    EXPECT_TRUE(Verify(1, u"Secret12"));
    // Flips the lowest bit of one hash byte. The hash starts at 32, so Byte 31 changes record byte
    // 63, the last of slot 0.
    Bytes[32 + Byte] ^= 0x01;
    Boot.Variables.Put(PasswordService::VariableName, platform::PasswordServiceVarGuid, 3, Bytes);
    EXPECT_FALSE(Verify(1, u"Secret12"));
  }
}

TEST_F(PasswordServiceTest, TheHashIsComparedInConstantTime) {
  // A comparison that stops at the first differing byte tells by its time
  // how much of a guess's hash is right: a right and a wrong password are
  // each compared once, over the whole hash, by the constant-time compare.
  Boot.Variables.Put(PasswordService::VariableName, platform::PasswordServiceVarGuid, 3, RecordOf(u"Secret12", 1000));
  for (bool Right : {true, false}) {
    SCOPED_TRACE(Right ? "the right password" : "a wrong one");
    size_t Before = HashLengthCompares;
    EXPECT_EQ(Verify(1, Right ? u"Secret12" : u"Secret13"), Right ? TRUE : FALSE);
    // Exactly one more: none would mean that another kind of compare was used, or that the
    // password was turned away before its hash was compared.
    EXPECT_EQ(HashLengthCompares, Before + 1);
  }
}

// "text:" with nothing after it is typed text of length 0, a different answer from "empty". The
// prefixes are matched by case, so "Text:x" is refused, and each error repeats the refused input.
TEST(ScriptedDialogAnswers, ParseTheFrontEndForms) {
  std::string Error;
  EXPECT_EQ(platform::DialogAnswer::Parse("text:Grüße", Error)->Text, u"Grüße");
  EXPECT_EQ(platform::DialogAnswer::Parse("text:", Error)->What, platform::DialogAnswer::Kind::Text);
  EXPECT_EQ(platform::DialogAnswer::Parse("empty", Error)->What, platform::DialogAnswer::Kind::Empty);
  EXPECT_EQ(platform::DialogAnswer::Parse("cancel", Error)->What, platform::DialogAnswer::Kind::Cancel);
  EXPECT_EQ(platform::DialogAnswer::Parse("option:2", Error)->Option, 2u);
  for (const char *Bad : {"option:", "option:-1", "option:99999", "ok", "Text:x"}) {
    EXPECT_FALSE(platform::DialogAnswer::Parse(Bad, Error).has_value()) << Bad;
    EXPECT_NE(Error.find(Bad), std::string::npos);
  }
}

// An overlong sequence encodes a character in more bytes than it needs: C1 BF would give (1 << 6)
// | 0x3F = 0x7F, which fits in one byte. Surrogates, values above U+10FFFF and NUL are refused as
// well, however well their bytes are formed.
TEST(ScriptedDialogAnswers, TypedTextIsStrictUtf8) {
  // Each sequence at the edges of its length, and one past them.
  struct Case {
    const char *Name;
    std::string Bytes;
    std::optional<std::u16string> Text;  // nothing: refused
  };
  const Case Cases[] = {
      {"U+007F in one byte", "\x7F", u"\u007F"},
      {"U+0080 in two", "\xC2\x80", u"\u0080"},
      {"U+007F overlong in two", "\xC1\xBF", std::nullopt},
      {"NUL overlong in two", "a\xC0\x80" "b", std::nullopt},
      {"U+07FF in two", "\xDF\xBF", u"\u07FF"},
      {"U+0800 in three", "\xE0\xA0\x80", u"\u0800"},
      {"U+07FF overlong in three", "\xE0\x9F\xBF", std::nullopt},
      {"U+D7FF", "\xED\x9F\xBF", u"\uD7FF"},
      {"a surrogate", "\xED\xA0\x80", std::nullopt},
      {"U+FFFF in three", "\xEF\xBF\xBF", u"\uFFFF"},
      {"U+FFFF overlong in four", "\xF0\x8F\xBF\xBF", std::nullopt},
      {"U+10000 in four", "\xF0\x90\x80\x80", u"\U00010000"},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"U+110000", "\xF4\x90\x80\x80", std::nullopt},
      {"F5", "\xF5\x80\x80\x80", std::nullopt},
      {"FF", "ab\xFF", std::nullopt},
      {"a lone continuation", "\x80", std::nullopt},
      {"cut short", "ab\xE2\x82", std::nullopt},
      {"a continuation missing", "\xE2\x28\xA1", std::nullopt},
      {"a NUL byte", std::string("ab\0cd", 5), std::nullopt},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Name);
    std::string Error;
    auto Answer = platform::DialogAnswer::TypedUtf8(Each.Bytes, Error);
    ASSERT_EQ(Answer.has_value(), Each.Text.has_value()) << Error;
    if (Answer) {
      EXPECT_EQ(Answer->Text, *Each.Text);
    } else {
      EXPECT_NE(Error.find("not valid UTF-8"), std::string::npos) << Error;
    }
    // The same bytes behind "text:" have to get the same verdict, so both ways of making an answer
    // keep to one rule.
    EXPECT_EQ(platform::DialogAnswer::Parse("text:" + Each.Bytes, Error).has_value(), Each.Text.has_value());
  }
}

TEST(ScriptedDialogs, TheTranscriptShowsAPasswordOnlyByItsLength) {
  platform::DxeBoot Boot;
  Boot.Start();
  // Answers are used in the order they are queued: the first goes to the password popup, the
  // second to the input popup.
  Boot.Dialogs.Queue(platform::DialogAnswer::Typed(u"Secret12"));
  Boot.Dialogs.Queue(platform::DialogAnswer::Typed(u"a \"tag\""));
  void *Interface = nullptr;
  ASSERT_EQ(Boot.Core.LocateProtocol(&PasswordPopupProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
  auto *Popup = static_cast<PASSWORD_POPUP_PROTOCOL *>(Interface);
  CHAR16 *Prompts[1] = {const_cast<CHAR16 *>(u"Enter")};
  UINT16 Length = 0;
  CHAR16 *Password = nullptr;
  ASSERT_EQ(Popup->ReadPasswordPopup(const_cast<CHAR16 *>(u"Title"), 1, Prompts, 1, 32, &Length, &Password),
            EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Password, Length), u"Secret12");
  // The caller owns the returned buffer. It has to wipe it before FreePool, because the check of
  // SecretFrees below looks at whether the password was zeroed when it was freed.
  std::memset(Password, 0, Length * 2);
  Boot.Core.FreePool(Password);
  ASSERT_EQ(Boot.Core.LocateProtocol(&PopupDialogProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
  auto *Dialogs = static_cast<POPUP_DIALOG_PROTOCOL *>(Interface);
  DialogLine Line{1, {}, const_cast<CHAR16 *>(u"Hint")};
  DialogLine *Lines[2] = {&Line, nullptr};
  CHAR16 *Text = nullptr;
  // The typed text has 7 characters and the maximum is 4, so the caller gets the first four, while
  // the transcript below keeps the whole text.
  ASSERT_EQ(Dialogs->CreateInputPopup(const_cast<CHAR16 *>(u""), 0, Lines, nullptr, 4, &Length, &Text), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Text, Length), u"a \"t");
  Boot.Core.FreePool(Text);
  EXPECT_EQ(Boot.Dialogs.Transcript(),
            "dialog password title \"Title\" max 32\nprompt \"Enter\"\nanswer text (8 characters)\nstatus Success\n"
            "dialog input title \"\" max 4\nline 1 \"Hint\"\nanswer text \"a \\\"tag\\\"\"\nstatus Success\n");
  // One entry for two frees: the buffer of the input popup does not count as a secret.
  ASSERT_EQ(Boot.Core.SecretFrees().size(), 1u);
  EXPECT_TRUE(Boot.Core.SecretFrees()[0].WasZeroed);
}

}  // namespace
