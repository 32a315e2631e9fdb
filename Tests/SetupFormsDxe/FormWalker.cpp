#include "FormWalker.h"

#include <Platform/Common/Text.h>

#include <cstring>

std::optional<FormWalker> FormWalker::Find(const platform::HiiDatabase &Hii, const EFI_GUID &FormSetGuid,
                                           std::string &Error) {
  for (EFI_HII_HANDLE Handle : Hii.Handles()) {
    const platform::HiiPackageList *List = Hii.Find(Handle);
    for (const platform::HiiPackage &Package : List->Packages) {
      if (Package.Type != 0x02 || Package.Bytes.size() < 4 + 18 ||
          std::memcmp(Package.Bytes.data() + 6, &FormSetGuid, sizeof(EFI_GUID)) != 0) {
        continue;
      }
      auto Set = platform::DecodeFormPackage(Package.Bytes.data(), Package.Bytes.size(), Error);
      if (!Set) {
        return std::nullopt;
      }
      FormWalker Walker;
      Walker.Set = std::move(*Set);
      Walker.Length = Package.Bytes[0] | (Package.Bytes[1] << 8) | (Package.Bytes[2] << 16);
      Walker.Bytes = &Package.Bytes;
      Walker.Hii = &Hii;
      Walker.ListHandle = Handle;
      return Walker;
    }
  }
  Error = "no package list holds a form package of formset " + platform::GuidText(FormSetGuid);
  return std::nullopt;
}

std::string FormWalker::English(UINT16 Id) const {
  if (Id == 0) {
    return "";
  }
  auto Text = Hii->StringOf(ListHandle, "en-US", Id);
  // A missing string becomes a visible marker instead of an empty text, so a comparison fails and
  // shows the id.
  return Text ? platform::Utf8FromUtf16(*Text) : "<no English string " + std::to_string(Id) + ">";
}

// The result points into Set, so it must not be used after the walker is gone.
const platform::IfrForm *FormWalker::Form(UINT16 FormId) const {
  for (const platform::IfrForm &F : Set.Forms) {
    if (F.Id == FormId) {
      return &F;
    }
  }
  return nullptr;
}

std::vector<std::string> FormWalker::Lines(UINT16 FormId) const {
  std::vector<std::string> Out;
  const platform::IfrForm *F = Form(FormId);
  if (F == nullptr) {
    return Out;
  }
  platform::IfrStringText Text = [this](UINT16 Id) { return English(Id); };
  for (const platform::IfrStatement &S : F->Statements) {
    Out.push_back(platform::StatementText(Set, S, Text));
  }
  return Out;
}

const platform::IfrStatement *FormWalker::Find(UINT16 FormId, const std::string &Prompt, size_t Nth) const {
  const platform::IfrForm *F = Form(FormId);
  for (size_t I = 0; F != nullptr && I < F->Statements.size(); I++) {
    // Nth goes down only when the prompt matches, because the tests before it cut the expression
    // short; Nth = 1 thus skips one match and returns the second. Statements with prompt id 0 are
    // left out, so an empty Prompt does not find them.
    if (F->Statements[I].Prompt != 0 && English(F->Statements[I].Prompt) == Prompt && Nth-- == 0) {
      return &F->Statements[I];
    }
  }
  return nullptr;
}

std::vector<std::pair<UINT16, const platform::IfrStatement *>> FormWalker::All() const {
  std::vector<std::pair<UINT16, const platform::IfrStatement *>> Out;
  for (const platform::IfrForm &F : Set.Forms) {
    for (const platform::IfrStatement &S : F.Statements) {
      Out.emplace_back(F.Id, &S);
    }
  }
  return Out;
}

void FormWalker::Put(StoreValues &Values, const std::string &Store, UINT16 Offset, UINT64 Value, size_t Width) const {
  const platform::IfrVarStore *Declared = nullptr;
  for (const platform::IfrVarStore &Entry : Set.Stores) {
    Declared = Entry.Name == Store ? &Entry : Declared;
  }
  // A failed ASSERT returns from Put only; the caller goes on with Values unchanged.
  ASSERT_NE(Declared, nullptr) << "the formset declares no store " << Store;
  ASSERT_LE(Offset + Width, Declared->Size) << Store << " is " << Declared->Size << " bytes";
  std::vector<UINT8> &Bytes = Values[Store];
  // Bytes set by earlier calls stay, so several calls can build up one store.
  Bytes.resize(Declared->Size, 0);
  for (size_t I = 0; I < Width; I++) {
    // Lowest byte first: 0x1234 with Width 2 writes 0x34, then 0x12. Width may be at most 8, the
    // size of Value.
    Bytes[Offset + I] = static_cast<UINT8>(Value >> (8 * I));
  }
}

Appearance FormWalker::Evaluate(const platform::IfrStatement &Statement, const StoreValues &Values) const {
  platform::IfrQuestionValue Value = [&](UINT16 QuestionId) -> std::optional<UINT64> {
    const platform::IfrStatement *Q = Set.Question(QuestionId);
    const platform::IfrVarStore *Store = Q == nullptr ? nullptr : Set.Store(Q->VarStoreId);
    // No value is given for an unknown question, or one without a store or width. This differs
    // from a store absent from Values, whose bytes read as zero below.
    if (Store == nullptr || Q->Width == 0) {
      return std::nullopt;
    }
    auto Found = Values.find(Store->Name);
    UINT64 Result = 0;
    for (size_t I = 0; I < Q->Width; I++) {
      size_t At = Q->VarOffset + I;
      UINT8 Byte = Found == Values.end() || At >= Found->second.size() ? 0 : Found->second[At];
      Result |= static_cast<UINT64>(Byte) << (8 * I);
    }
    return Result;
  };
  Appearance Result;
  // All conditions are looked at, since a statement can be hidden and grayed at once.
  for (const platform::IfrCondition &C : Statement.Conditions) {
    std::optional<bool> Holds = platform::EvaluateCondition(C, Value);
    EXPECT_TRUE(Holds.has_value()) << "a condition of the statement at offset " << Statement.Offset
                                   << " cannot be evaluated";
    // A condition that could not be evaluated has already failed the test and is then treated as
    // not holding.
    if (!Holds.value_or(false)) {
      continue;
    }
    if (C.OpCode == platform::ifr::SuppressIf) {
      Result.Hidden = true;
    } else if (C.OpCode == platform::ifr::GrayOutIf) {
      Result.Grayed = true;
    } else {
      Result.Disabled = true;
    }
  }
  return Result;
}

void ExpectFormsMatch(const FormWalker &Walker, const std::vector<FormTable> &Tables) {
  const auto &Forms = Walker.FormSet().Forms;
  ASSERT_EQ(Forms.size(), Tables.size()) << "number of forms";
  for (size_t F = 0; F < Tables.size(); F++) {
    const FormTable &Table = Tables[F];
    SCOPED_TRACE("form " + std::to_string(F) + " (" + Table.Title + ")");
    ASSERT_EQ(Forms[F].Id, Table.FormId) << "form order";
    EXPECT_EQ(Walker.English(Forms[F].Title), Table.Title);
    std::vector<std::string> Lines = Walker.Lines(Table.FormId);
    // Runs to the longer of the two, so surplus rows on either side are reported with a
    // placeholder opposite them.
    for (size_t R = 0; R < std::max(Lines.size(), Table.Rows.size()); R++) {
      std::string Expected = R < Table.Rows.size() ? Table.Rows[R] : "<no row>";
      std::string Actual = R < Lines.size() ? Lines[R] : "<no statement>";
      EXPECT_EQ(Actual, Expected) << "row " << R;
    }
  }
}
