// Builds the setup driver's package data from the form and string source in
// SetupFormsDxe/Forms: the length-prefixed array of string packages
// (SetupStringPackages) and one length-prefixed form package per formset
// (<Name>FormPackage), written as a C++ source file that the driver compiles.
//
// usage: FormsGenerator <forms folder> <output .cpp>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../VariableStores.h"
#include "FormTemplates.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Failure {
  std::string Message;
};

[[noreturn]] void Fail(const std::string &Where, int Line, const std::string &Why) {
  throw Failure{Where + ":" + std::to_string(Line) + ": " + Why};
}

void Put16(Bytes &Out, uint32_t Value) {
  Out.push_back(static_cast<uint8_t>(Value));
  Out.push_back(static_cast<uint8_t>(Value >> 8));
}
void Put32(Bytes &Out, uint32_t Value) {
  Put16(Out, Value & 0xFFFF);
  Put16(Out, Value >> 16);
}

struct Guid {
  uint8_t Raw[16];
};

std::optional<Guid> ParseGuid(const std::string &Text) {
  if (Text.size() != 36 || Text[8] != '-' || Text[13] != '-' || Text[18] != '-' || Text[23] != '-') {
    return std::nullopt;
  }
  std::string Hex;
  for (size_t I = 0; I < Text.size(); I++) {
    if (I == 8 || I == 13 || I == 18 || I == 23) {
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(Text[I]))) {
      return std::nullopt;
    }
    Hex.push_back(Text[I]);
  }
  auto Value = [&](size_t At, size_t Count) { return std::stoul(Hex.substr(At, Count), nullptr, 16); };
  Guid G{};
  uint32_t D1 = static_cast<uint32_t>(Value(0, 8));
  uint32_t D2 = static_cast<uint32_t>(Value(8, 4));
  uint32_t D3 = static_cast<uint32_t>(Value(12, 4));
  for (int I = 0; I < 4; I++) {
    G.Raw[I] = static_cast<uint8_t>(D1 >> (8 * I));
  }
  G.Raw[4] = static_cast<uint8_t>(D2);
  G.Raw[5] = static_cast<uint8_t>(D2 >> 8);
  G.Raw[6] = static_cast<uint8_t>(D3);
  G.Raw[7] = static_cast<uint8_t>(D3 >> 8);
  for (int I = 0; I < 8; I++) {
    G.Raw[8 + I] = static_cast<uint8_t>(Value(16 + 2 * I, 2));
  }
  return G;
}

std::optional<uint32_t> ParseNumber(const std::string &Text, uint32_t Max) {
  if (Text.empty()) {
    return std::nullopt;
  }
  size_t Used = 0;
  unsigned long Value = 0;
  try {
    Value = std::stoul(Text, &Used, 0);
  } catch (...) {
    return std::nullopt;
  }
  if (Used != Text.size() || Value > Max) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(Value);
}

std::vector<std::string> ReadLines(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    throw Failure{"cannot read " + Path};
  }
  std::vector<std::string> Lines;
  std::string Line;
  while (std::getline(In, Line)) {
    if (!Line.empty() && Line.back() == '\r') {
      Line.pop_back();
    }
    Lines.push_back(Line);
  }
  return Lines;
}

std::vector<std::string> Words(const std::string &Line) {
  std::istringstream In(Line);
  std::vector<std::string> Out;
  std::string Word;
  while (In >> Word) {
    if (Word[0] == '#') {
      break;
    }
    Out.push_back(Word);
  }
  return Out;
}

// A quoted UTF-8 text with escapes, as UTF-16.
std::u16string ParseQuoted(const std::string &Text, const std::string &Where, int Line) {
  if (Text.size() < 2 || Text.front() != '"' || Text.back() != '"') {
    Fail(Where, Line, "the text must be in double quotes");
  }
  std::u16string Out;
  for (size_t I = 1; I + 1 < Text.size();) {
    unsigned char C = static_cast<unsigned char>(Text[I]);
    if (C == '\\') {
      if (I + 2 >= Text.size()) {
        Fail(Where, Line, "escape at the end of the text");
      }
      char E = Text[I + 1];
      if (E == '"' || E == '\\') {
        Out.push_back(static_cast<char16_t>(E));
        I += 2;
      } else if (E == 'n') {
        Out.push_back(u'\n');
        I += 2;
      } else if (E == 't') {
        Out.push_back(u'\t');
        I += 2;
      } else if (E == 'u' && I + 6 < Text.size()) {
        auto Code = ParseNumber("0x" + Text.substr(I + 2, 4), 0xFFFF);
        if (!Code) {
          Fail(Where, Line, "bad \\u escape");
        }
        Out.push_back(static_cast<char16_t>(*Code));
        I += 6;
      } else {
        Fail(Where, Line, "unknown escape");
      }
      continue;
    }
    if (C == '"') {
      Fail(Where, Line, "unescaped quote inside the text");
    }
    uint32_t Code = C;
    size_t Extra = C < 0x80 ? 0 : (C >> 5) == 6 ? 1 : (C >> 4) == 14 ? 2 : (C >> 3) == 30 ? 3 : 9;
    if (Extra == 9 || I + Extra >= Text.size()) {
      Fail(Where, Line, "bad UTF-8");
    }
    if (Extra != 0) {
      Code = C & (0x3F >> Extra);
      for (size_t K = 1; K <= Extra; K++) {
        unsigned char Next = static_cast<unsigned char>(Text[I + K]);
        if ((Next & 0xC0) != 0x80) {
          Fail(Where, Line, "bad UTF-8");
        }
        Code = (Code << 6) | (Next & 0x3F);
      }
    }
    I += Extra + 1;
    if (Code >= 0x10000) {
      Code -= 0x10000;
      Out.push_back(static_cast<char16_t>(0xD800 + (Code >> 10)));
      Out.push_back(static_cast<char16_t>(0xDC00 + (Code & 0x3FF)));
    } else {
      Out.push_back(static_cast<char16_t>(Code));
    }
  }
  return Out;
}

// Writes the package header (24-bit length, type) into the first four bytes.
void FinishPackage(Bytes &Package, uint8_t Type, const std::string &What) {
  if (Package.size() > 0xFFFFFF) {
    throw Failure{What + " is larger than a package can be"};
  }
  uint32_t Length = static_cast<uint32_t>(Package.size());
  Package[0] = static_cast<uint8_t>(Length);
  Package[1] = static_cast<uint8_t>(Length >> 8);
  Package[2] = static_cast<uint8_t>(Length >> 16);
  Package[3] = Type;
}

// ---- strings ----------------------------------------------------------------------

// What a text is on the pages; the layout listing names it.
enum class StringRole : uint8_t { FormSetTitle, FormTitle, Subtitle, Prompt, Help, Option, TextLine, Value, Dialog };

const char *RoleName(StringRole Role) {
  switch (Role) {
    case StringRole::FormSetTitle: return "formset-title";
    case StringRole::FormTitle: return "form-title";
    case StringRole::Subtitle: return "subtitle";
    case StringRole::Prompt: return "prompt";
    case StringRole::Help: return "help";
    case StringRole::Option: return "option";
    case StringRole::TextLine: return "text";
    case StringRole::Value: return "value";
    case StringRole::Dialog: return "dialog-text";
  }
  return "text";
}

struct StringRef {
  std::optional<uint32_t> Id;         // pinned or a reference to a string given elsewhere
  std::optional<std::u16string> Text; // written inline
  std::string Where;
  int Line = 0;
  uint32_t Resolved = 0;
  std::string Group;                  // the layout group its id lies in
  StringRole Role = StringRole::Prompt;
};

constexpr uint32_t EmptyStringId = 0x00CA;

struct Location {
  std::string Where;
  int Line;
};

std::string Hex16(uint32_t Value) {
  char Text[8];
  std::snprintf(Text, sizeof(Text), "0x%04X", Value);
  return Text;
}

// ---- string id layout -------------------------------------------------------------
//
// StringLayout.txt divides the id space into named groups (each formset's
// texts, and the families that other languages leave untranslated) and lists
// the ids the driver or other modules write at run time. A text takes an id
// of its own group only; the groups cover every id from 2 to lastid.

struct StringGroup {
  std::string Name;
  std::string Skip;  // what the other languages skip it as; empty when they translate it
  std::vector<std::pair<uint32_t, uint32_t>> Ranges;
  int Line = 0;

  bool Holds(uint32_t Id) const {
    for (auto [First, Last] : Ranges) {
      if (Id >= First && Id <= Last) {
        return true;
      }
    }
    return false;
  }
};

struct StringLayout {
  std::string Path;
  std::vector<StringGroup> Groups;
  std::set<uint32_t> RunTime;

  const StringGroup *Find(const std::string &Name) const {
    for (const StringGroup &G : Groups) {
      if (G.Name == Name) {
        return &G;
      }
    }
    return nullptr;
  }
  const StringGroup *GroupOf(uint32_t Id) const {
    for (const StringGroup &G : Groups) {
      if (G.Holds(Id)) {
        return &G;
      }
    }
    return nullptr;
  }
};

std::optional<std::pair<uint32_t, uint32_t>> ParseRange(const std::string &Text, uint32_t LastId) {
  size_t Dash = Text.find('-');
  auto First = ParseNumber(Text.substr(0, Dash), LastId);
  auto Last = Dash == std::string::npos ? First : ParseNumber(Text.substr(Dash + 1), LastId);
  if (!First || !Last || *First < 2 || *First > *Last) {
    return std::nullopt;
  }
  return std::pair{*First, *Last};
}

StringLayout ReadLayout(const std::string &Folder, uint32_t LastId) {
  StringLayout Layout;
  Layout.Path = Folder + "/StringLayout.txt";
  int LineNumber = 0;
  for (const std::string &Line : ReadLines(Layout.Path)) {
    LineNumber++;
    auto W = Words(Line);
    if (W.empty()) {
      continue;
    }
    if (W[0] == "runtime") {
      for (size_t I = 1; I < W.size(); I++) {
        auto Range = ParseRange(W[I], LastId);
        if (!Range) {
          Fail(Layout.Path, LineNumber, "'" + W[I] + "' is not an id or range of ids from 2 to lastid");
        }
        for (uint32_t Id = Range->first; Id <= Range->second; Id++) {
          Layout.RunTime.insert(Id);
        }
      }
      continue;
    }
    if (W[0] != "group" || W.size() < 3) {
      Fail(Layout.Path, LineNumber, "expected 'group <Name> <first>-<last> ... [skip <label>]' or 'runtime <ids>'");
    }
    if (Layout.Find(W[1]) != nullptr) {
      Fail(Layout.Path, LineNumber, "group " + W[1] + " appears twice");
    }
    StringGroup G{W[1], "", {}, LineNumber};
    for (size_t I = 2; I < W.size(); I++) {
      if (W[I] == "skip" && I + 2 == W.size()) {
        G.Skip = W[++I];
        continue;
      }
      auto Range = ParseRange(W[I], LastId);
      if (!Range) {
        Fail(Layout.Path, LineNumber, "'" + W[I] + "' is not a range of ids from 2 to lastid");
      }
      auto Overlaps = [&](const StringGroup &Other) {
        return std::any_of(Other.Ranges.begin(), Other.Ranges.end(),
                           [&](auto R) { return Range->first <= R.second && R.first <= Range->second; });
      };
      if (Overlaps(G)) {
        Fail(Layout.Path, LineNumber, "range " + W[I] + " overlaps another range of group " + G.Name);
      }
      for (const StringGroup &Other : Layout.Groups) {
        if (Overlaps(Other)) {
          Fail(Layout.Path, LineNumber, "range " + W[I] + " overlaps group " + Other.Name);
        }
      }
      G.Ranges.push_back(*Range);
    }
    if (G.Ranges.empty()) {
      Fail(Layout.Path, LineNumber, "group " + G.Name + " has no range");
    }
    Layout.Groups.push_back(std::move(G));
  }
  for (uint32_t Id = 2; Id <= LastId; Id++) {
    if (Layout.GroupOf(Id) == nullptr) {
      Fail(Layout.Path, LineNumber, "string id " + Hex16(Id) + " lies in no group");
    }
  }
  return Layout;
}

// ---- string registry -------------------------------------------------------------
//
// English texts come from Strings/en-US.txt (the dialog and fixed strings)
// and from the formset sources, where each prompt, option and line is written
// inline. A text written with an id pins it there; a text written without one
// takes the id of an identical English text of its own group if there is
// one, otherwise the lowest free id of its group. Every id that is not
// written at run time must end up with a text.

class StringRegistry {
 public:
  StringRegistry(uint32_t LastId, const StringLayout &Layout) : LastId(LastId), Layout(Layout) {
    RunTime = Layout.RunTime;
  }

  void Pin(uint32_t Id, const std::u16string &Text, const std::string &Where, int Line, StringRole Role) {
    if (Id < 2 || Id > LastId) {
      Fail(Where, Line, "string id " + std::to_string(Id) + " is outside 2 to lastid");
    }
    auto Found = Texts.find(Id);
    if (Found != Texts.end() && Found->second != Text) {
      Fail(Where, Line,
           "string id " + std::to_string(Id) + " already has another text (" + Origins[Id].Where + ":" +
               std::to_string(Origins[Id].Line) + ")");
    }
    if (Found == Texts.end()) {
      Texts[Id] = Text;
      Origins[Id] = {Where, Line};
      Roles[Id] = Role;
    } else if (Roles[Id] == StringRole::Dialog) {
      Roles[Id] = Role;  // a form shows it: the listing names its use on the page
    }
  }

  // Every inline text that carries an id is pinned before any free id is
  // handed out, so a later pinned text never collides with an assigned one.
  // A pinned text must lie in its item's group.
  void PinAll(std::vector<StringRef *> &Refs) {
    for (StringRef *Ref : Refs) {
      if (Ref->Id && Ref->Text) {
        const StringGroup *Group = Layout.GroupOf(*Ref->Id);
        if (*Ref->Id >= 2 && *Ref->Id <= LastId && *Ref->Id != EmptyStringId && RunTime.count(*Ref->Id) == 0 &&
            Group != nullptr && Group->Name != Ref->Group) {
          Fail(Ref->Where, Ref->Line,
               "string id " + Hex16(*Ref->Id) + " lies in group " + Group->Name + ", not in this text's group " +
                   Ref->Group + " (" + Layout.Path + ")");
        }
        Pin(*Ref->Id, *Ref->Text, Ref->Where, Ref->Line, Ref->Role);
      }
    }
  }

  void ResolveAll(std::vector<StringRef *> &Refs) {
    for (StringRef *Ref : Refs) {
      if (Ref->Id) {
        if (*Ref->Id != 0 && !Ref->Text && Texts.count(*Ref->Id) == 0) {
          Fail(Ref->Where, Ref->Line, "string id " + Hex16(*Ref->Id) + " has no English text anywhere");
        }
        Ref->Resolved = *Ref->Id;
        if (Ref->Role == StringRole::Help && *Ref->Id != 0) {
          Roles[*Ref->Id] = StringRole::Help;
        }
        continue;
      }
      if (Ref->Text->empty()) {
        Ref->Resolved = EmptyStringId;  // the one empty string every blank line shares
        continue;
      }
      const StringGroup *Group = Layout.Find(Ref->Group);
      if (Group == nullptr) {
        Fail(Ref->Where, Ref->Line, "string group " + Ref->Group + " is not in " + Layout.Path);
      }
      std::optional<uint32_t> Same;
      for (const auto &[Id, Text] : Texts) {
        if (Text == *Ref->Text && Reusable(Id) && Group->Holds(Id)) {
          Same = Id;
          break;
        }
      }
      if (!Same) {
        Same = NextFree(*Group);
        if (!Same) {
          Fail(Ref->Where, Ref->Line,
               "string group " + Group->Name + " is full (" + Layout.Path + ":" + std::to_string(Group->Line) + ")");
        }
        Texts[*Same] = *Ref->Text;
        Origins[*Same] = {Ref->Where, Ref->Line};
        Roles[*Same] = Ref->Role;
      }
      Ref->Resolved = *Same;
    }
  }

  // A string the driver writes at run time (the second column of a text
  // line) is never shared with a text written without an id.
  void MarkRunTime(uint32_t Id) { RunTime.insert(Id); }

  void MarkFormSetTitle(uint32_t Id) { Roles[Id] = StringRole::FormSetTitle; }

  // English defines every id: one that no source gives a text is either
  // written at run time or a mistake in the layout.
  void CheckComplete() const {
    std::vector<uint32_t> Missing;
    for (uint32_t Id = 2; Id <= LastId; Id++) {
      if (Texts.count(Id) == 0 && RunTime.count(Id) == 0) {
        Missing.push_back(Id);
      }
    }
    if (!Missing.empty()) {
      const StringGroup *Group = Layout.GroupOf(Missing.front());
      std::string List;
      for (size_t I = 0; I < Missing.size() && I < 8; I++) {
        List += (I ? " " : "") + Hex16(Missing[I]);
      }
      Fail(Layout.Path, Group ? Group->Line : 0,
           std::to_string(Missing.size()) + " string ids have no text and are not written at run time: " + List +
               (Missing.size() > 8 ? " ..." : ""));
    }
  }

  // The English strings: every id from 2 to lastid, empty where no source
  // gives a text.
  std::map<uint32_t, std::u16string> English(const std::u16string &Name) const {
    std::map<uint32_t, std::u16string> Out;
    Out[1] = Name;
    for (uint32_t Id = 2; Id <= LastId; Id++) {
      auto Found = Texts.find(Id);
      Out[Id] = Found == Texts.end() ? std::u16string() : Found->second;
    }
    return Out;
  }

  // One line per id: '<id> <what>[/<skipped as>] "<English text>"'.
  std::string Listing(const std::u16string &Name) const;

  static std::string Hex16(uint32_t Value) { return ::Hex16(Value); }

 private:
  uint32_t LastId;
  const StringLayout &Layout;
  std::map<uint32_t, std::u16string> Texts;
  std::map<uint32_t, Location> Origins;
  std::map<uint32_t, StringRole> Roles;
  std::set<uint32_t> RunTime;

  std::optional<uint32_t> NextFree(const StringGroup &Group) const {
    for (auto [First, Last] : Group.Ranges) {
      for (uint32_t Id = First; Id <= Last; Id++) {
        if (Texts.count(Id) == 0 && RunTime.count(Id) == 0) {
          return Id;
        }
      }
    }
    return std::nullopt;
  }

  // Shared only: not written at run time, and not an empty placeholder (the
  // one empty string to share is 0x00CA).
  bool Reusable(uint32_t Id) const {
    return RunTime.count(Id) == 0 && (Id == EmptyStringId || !Texts.at(Id).empty());
  }
};

std::string Utf8(const std::u16string &Text) {
  std::string Out;
  for (size_t I = 0; I < Text.size(); I++) {
    uint32_t C = Text[I];
    if (C >= 0xD800 && C < 0xDC00 && I + 1 < Text.size()) {
      C = 0x10000 + ((C - 0xD800) << 10) + (Text[++I] - 0xDC00);
    }
    if (C < 0x80) {
      if (C == '"' || C == '\\') {
        Out.push_back('\\');
      }
      Out.push_back(static_cast<char>(C));
    } else if (C < 0x800) {
      Out.push_back(static_cast<char>(0xC0 | (C >> 6)));
      Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    } else if (C < 0x10000) {
      Out.push_back(static_cast<char>(0xE0 | (C >> 12)));
      Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
      Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    } else {
      Out.push_back(static_cast<char>(0xF0 | (C >> 18)));
      Out.push_back(static_cast<char>(0x80 | ((C >> 12) & 0x3F)));
      Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
      Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    }
  }
  return Out;
}

std::string StringRegistry::Listing(const std::u16string &Name) const {
  std::ostringstream Out;
  Out << "0x0001 language-name \"" << Utf8(Name) << "\"\n";
  for (uint32_t Id = 2; Id <= LastId; Id++) {
    auto Found = Texts.find(Id);
    std::u16string Text = Found == Texts.end() ? std::u16string() : Found->second;
    const StringGroup *Group = Layout.GroupOf(Id);
    std::string What;
    std::string Skip = Group ? Group->Skip : "";
    if (Id == EmptyStringId) {
      What = "empty-string";
    } else if (RunTime.count(Id) != 0 && Text.empty()) {
      What = "run-time-placeholder";
      Skip = "run-time";
    } else {
      auto Role = Roles.find(Id);
      What = Role == Roles.end() ? "dialog-text" : RoleName(Role->second);
      if (RunTime.count(Id) != 0) {
        What += ",run-time";
      }
    }
    Out << Hex16(Id) << " " << What << (Skip.empty() ? "" : "/" + Skip) << " \"" << Utf8(Text) << "\"\n";
  }
  return Out.str();
}

// ---- string packages ------------------------------------------------------------

Bytes BuildStringPackage(const std::string &Code, const std::map<uint32_t, std::u16string> &Strings,
                         uint32_t LastId) {
  Bytes Out(4, 0);
  uint32_t HdrSize = static_cast<uint32_t>(46 + Code.size() + 1);
  Put32(Out, HdrSize);  // HdrSize
  Put32(Out, HdrSize);  // StringInfoOffset: the blocks follow the header
  for (int I = 0; I < 16; I++) {
    Put16(Out, 0);  // LanguageWindow
  }
  Put16(Out, 1);  // LanguageName: string 1
  Out.insert(Out.end(), Code.begin(), Code.end());
  Out.push_back(0);
  uint32_t Next = 1;
  auto Skip = [&](uint32_t Until) {
    while (Next < Until) {
      uint32_t Count = std::min<uint32_t>(Until - Next, 0xFFFF);
      Out.push_back(0x21);  // skip block with a 16-bit count
      Put16(Out, Count);
      Next += Count;
    }
  };
  for (const auto &[Id, Text] : Strings) {
    Skip(Id);
    Out.push_back(0x14);  // one UCS-2 string
    for (char16_t C : Text) {
      Put16(Out, C);
    }
    Put16(Out, 0);
    Next++;
  }
  Skip(LastId + 1);
  Out.push_back(0x00);  // end block
  FinishPackage(Out, 0x04, "string package " + Code);
  return Out;
}

struct Language {
  std::string Code;
  std::string Path;
  std::map<uint32_t, std::u16string> Strings;
};

struct LanguageList {
  uint32_t LastId = 0;
  std::vector<Language> Languages;
  std::string ListPath;
};

LanguageList ReadLanguages(const std::string &Folder) {
  LanguageList List;
  List.ListPath = Folder + "/Languages.txt";
  auto Lines = ReadLines(List.ListPath);
  int LineNumber = 0;
  std::map<std::string, bool> Seen;
  for (const std::string &Line : Lines) {
    LineNumber++;
    auto W = Words(Line);
    if (W.empty()) {
      continue;
    }
    if (W[0] == "lastid" && W.size() == 2) {
      auto Value = ParseNumber(W[1], 0xFFFF);
      if (!Value || *Value < 2) {
        Fail(List.ListPath, LineNumber, "lastid must be a string id");
      }
      List.LastId = *Value;
      continue;
    }
    if (W[0] != "language" || W.size() != 3) {
      Fail(List.ListPath, LineNumber, "expected 'lastid <id>' or 'language <code> <file>'");
    }
    if (List.LastId == 0) {
      Fail(List.ListPath, LineNumber, "lastid must come before the languages");
    }
    const std::string &Code = W[1];
    if (Seen[Code]) {
      Fail(List.ListPath, LineNumber, "language " + Code + " appears twice");
    }
    Seen[Code] = true;
    Language Lang{Code, W[2], {}};
    std::string StringsPath = Folder + "/" + W[2];
    int StringLine = 0;
    for (const std::string &Entry : ReadLines(StringsPath)) {
      StringLine++;
      size_t Start = Entry.find_first_not_of(" \t");
      if (Start == std::string::npos || Entry[Start] == '#') {
        continue;
      }
      size_t Space = Entry.find_first_of(" \t", Start);
      if (Space == std::string::npos) {
        Fail(StringsPath, StringLine, "expected '<id> \"text\"' or 'name \"text\"'");
      }
      std::string Key = Entry.substr(Start, Space - Start);
      std::string Rest = Entry.substr(Entry.find_first_not_of(" \t", Space));
      while (!Rest.empty() && (Rest.back() == ' ' || Rest.back() == '\t')) {
        Rest.pop_back();
      }
      uint32_t Id;
      if (Key == "name") {
        Id = 1;
      } else {
        auto Value = ParseNumber(Key, List.LastId);
        if (!Value || *Value < 2) {
          Fail(StringsPath, StringLine, "string id " + Key + " is outside 2 to lastid");
        }
        Id = *Value;
      }
      if (Lang.Strings.count(Id) != 0) {
        Fail(StringsPath, StringLine, "string id " + Key + " appears twice");
      }
      Lang.Strings[Id] = ParseQuoted(Rest, StringsPath, StringLine);
    }
    if (Lang.Strings.count(1) == 0) {
      Fail(StringsPath, StringLine, "the language has no name line");
    }
    List.Languages.push_back(std::move(Lang));
  }
  if (List.Languages.empty()) {
    Fail(List.ListPath, LineNumber, "no languages");
  }
  if (List.Languages.front().Code != "en-US") {
    Fail(List.ListPath, LineNumber, "the first language must be en-US, the one every id falls back to");
  }
  return List;
}

Bytes BuildStringArray(const LanguageList &List, const StringRegistry &Registry) {
  Bytes Packages;
  for (const Language &Lang : List.Languages) {
    const auto &Strings = Lang.Code == "en-US" ? Registry.English(Lang.Strings.at(1)) : Lang.Strings;
    Bytes Package = BuildStringPackage(Lang.Code, Strings, List.LastId);
    Packages.insert(Packages.end(), Package.begin(), Package.end());
  }
  Bytes Array;
  Put32(Array, static_cast<uint32_t>(Packages.size() + 4));
  Array.insert(Array.end(), Packages.begin(), Packages.end());
  return Array;
}

// ---- form source ------------------------------------------------------------------
//
// One file per formset (named by the formset's 'source' line in FormSets.txt).
// The grammar is in SetupFormsDxe/Forms/README.md. Items are read into the
// records below; every encoding decision is taken later, in the encoder.

struct Token {
  enum Kind { Word, Quoted, Open, Close, Equals } K;
  std::string Text;  // the word, or the quoted text with its quotes
};

std::vector<Token> Tokenize(const std::string &Line, const std::string &Where, int LineNumber) {
  std::vector<Token> Out;
  size_t I = 0;
  while (I < Line.size()) {
    char C = Line[I];
    if (C == ' ' || C == '\t') {
      I++;
    } else if (C == '#') {
      break;
    } else if (C == '(' || C == ')' || C == '=') {
      Out.push_back({C == '(' ? Token::Open : C == ')' ? Token::Close : Token::Equals, std::string(1, C)});
      I++;
    } else if (C == '"') {
      size_t End = I + 1;
      while (End < Line.size() && Line[End] != '"') {
        End += Line[End] == '\\' ? 2 : 1;
      }
      if (End >= Line.size()) {
        Fail(Where, LineNumber, "the text has no closing quote");
      }
      Out.push_back({Token::Quoted, Line.substr(I, End + 1 - I)});
      I = End + 1;
    } else {
      size_t End = I;
      while (End < Line.size() && std::string(" \t#()=\"").find(Line[End]) == std::string::npos) {
        End++;
      }
      Out.push_back({Token::Word, Line.substr(I, End - I)});
      I = End;
    }
  }
  return Out;
}

enum class ConditionKind : uint8_t { Hidden, Grayed, Disabled };

struct Expr {
  enum Kind { Compare, True, Not, And, Or } K = True;
  // Compare: a flag field (Store, Offset) or a question (Prompt or QuestionId) = Value
  std::string Store;
  uint32_t Offset = 0;
  std::optional<std::u16string> Prompt;
  std::optional<uint32_t> QuestionId;
  uint32_t Value = 0;
  std::unique_ptr<Expr> Left, Right;
};

struct Condition {
  ConditionKind Kind;
  std::unique_ptr<Expr> Root;
  int Line;
};

struct Option {
  uint64_t Value;
  StringRef Text;
  bool Default = false;
};

enum class ItemKind : uint8_t {
  Subtitle, Text, Ref, Action, Checkbox, OneOf, Numeric, Date, Time, Label, Flag,
  GroupStart, GroupEnd  // a condition shared by the items between them (GroupStart carries it)
};

struct Item {
  ItemKind Kind;
  int Line = 0;
  uint32_t QuestionId = 0;
  StringRef Prompt, Help, TextTwo;
  std::string Store;  // empty: no variable store
  uint32_t Offset = 0;
  uint32_t Width = 1;
  bool Callback = false, ResetRequired = false, Rtc = false, HideSeconds = false;
  std::optional<uint64_t> Minimum, Maximum, Step, Default;
  uint32_t DateYear = 0, DateMonth = 0, DateDay = 0, TimeHour = 0, TimeMinute = 0, TimeSecond = 0;
  bool HasDateTimeDefault = false;
  std::vector<Option> Options;
  std::optional<uint32_t> TargetForm;
  uint32_t LabelNumber = 0;
  std::vector<Condition> Conditions;
  std::string Group;  // the string group of its texts
};

struct Form {
  uint32_t Id;
  StringRef Title;
  int Line;
  std::vector<Item> Items;
  std::string Group;  // the string group of its title
};

struct FormSource {
  std::string Path;
  std::vector<Form> Forms;
  std::vector<Item> Flags;  // the flag declarations, written after the forms
};

class LineParser {
 public:
  LineParser(std::vector<Token> Tokens, const std::string &Where, int Line)
      : Tokens(std::move(Tokens)), Where(Where), Line(Line) {}

  bool AtEnd() const { return Position >= Tokens.size(); }
  const Token *Peek(size_t Ahead = 0) const {
    return Position + Ahead < Tokens.size() ? &Tokens[Position + Ahead] : nullptr;
  }
  bool PeekWord(const char *Word) const { return Peek() && Peek()->K == Token::Word && Peek()->Text == Word; }

  [[noreturn]] void Error(const std::string &Why) const { Fail(Where, Line, Why); }

  std::string Word(const char *What) {
    if (AtEnd() || Tokens[Position].K != Token::Word) {
      Error("expected " + std::string(What));
    }
    return Tokens[Position++].Text;
  }

  uint64_t Number(const char *What, uint64_t Max) {
    std::string Text = Word(What);
    size_t Used = 0;
    unsigned long long Value = 0;
    try {
      Value = std::stoull(Text, &Used, 0);
    } catch (...) {
      Used = 0;
    }
    if (Used != Text.size() || Text.empty() || Text[0] == '-' || Value > Max) {
      Error(std::string(What) + " '" + Text + "' is not a number from 0 to " + std::to_string(Max));
    }
    return Value;
  }

  bool NextIsNumber() const {
    return Peek() && Peek()->K == Token::Word && std::isdigit(static_cast<unsigned char>(Peek()->Text[0]));
  }

  // "text", 0xID "text" (pinned) or 0xID (a string given elsewhere).
  StringRef String(const char *What) {
    StringRef Ref;
    Ref.Where = Where;
    Ref.Line = Line;
    if (NextIsNumber()) {
      Ref.Id = static_cast<uint32_t>(Number(What, 0xFFFF));
      if (Peek() && Peek()->K == Token::Quoted) {
        Ref.Text = ParseQuoted(Tokens[Position++].Text, Where, Line);
      }
      if (*Ref.Id == 0 && Ref.Text) {
        Error("string id 0 means no string and takes no text");
      }
      return Ref;
    }
    if (AtEnd() || Tokens[Position].K != Token::Quoted) {
      Error("expected " + std::string(What) + " (\"text\", 0xID \"text\" or 0xID)");
    }
    Ref.Text = ParseQuoted(Tokens[Position++].Text, Where, Line);
    return Ref;
  }

  void Expect(Token::Kind Kind, const char *What) {
    if (AtEnd() || Tokens[Position].K != Kind) {
      Error("expected " + std::string(What));
    }
    Position++;
  }

  // or-expression := and-expression { "or" and-expression }
  std::unique_ptr<Expr> Expression() { return Chain("or", Expr::Or, &LineParser::AndExpression); }

 private:
  // and-expression := primary { "and" primary }
  std::unique_ptr<Expr> AndExpression() { return Chain("and", Expr::And, &LineParser::Primary); }

  // Operands joined by one operator, grouped from the left.
  std::unique_ptr<Expr> Chain(const char *Operator, Expr::Kind Kind, std::unique_ptr<Expr> (LineParser::*Operand)()) {
    auto Left = (this->*Operand)();
    while (PeekWord(Operator)) {
      Position++;
      auto Node = std::make_unique<Expr>();
      Node->K = Kind;
      Node->Left = std::move(Left);
      Node->Right = (this->*Operand)();
      Left = std::move(Node);
    }
    return Left;
  }

  std::unique_ptr<Expr> Primary() {
    auto Node = std::make_unique<Expr>();
    if ((Peek() && Peek()->K == Token::Open) || PeekWord("not")) {
      if (++Depth > MaxDepth) {
        Error("the condition nests deeper than " + std::to_string(MaxDepth));
      }
    }
    if (Peek() && Peek()->K == Token::Open) {
      Position++;
      Node = Expression();
      Expect(Token::Close, "')'");
      Depth--;
      return Node;
    }
    if (PeekWord("not")) {
      Position++;
      Node->K = Expr::Not;
      Node->Left = Primary();
      Depth--;
      return Node;
    }
    if (PeekWord("true")) {
      Position++;
      Node->K = Expr::True;
      return Node;
    }
    Node->K = Expr::Compare;
    if (Peek() && Peek()->K == Token::Quoted) {
      Node->Prompt = ParseQuoted(Tokens[Position++].Text, Where, Line);
    } else if (PeekWord("question")) {
      Position++;
      Node->QuestionId = static_cast<uint32_t>(Number("question id", 0xFFFF));
    } else {
      Node->Store = Word("a condition term (Store 0xOFFSET, \"Prompt\", question 0xID, true, not, '(')");
      Node->Offset = static_cast<uint32_t>(Number("store offset", 0xFFFF));
    }
    Expect(Token::Equals, "'=' in the condition term");
    Node->Value = static_cast<uint32_t>(Number("compared value", 0xFFFF));
    return Node;
  }

  static constexpr int MaxDepth = 32;
  std::vector<Token> Tokens;
  size_t Position = 0;
  std::string Where;
  int Line;
  int Depth = 0;
};

const std::map<std::string, ItemKind> ItemKeywords = {
    {"subtitle", ItemKind::Subtitle}, {"text", ItemKind::Text},         {"ref", ItemKind::Ref},
    {"action", ItemKind::Action},     {"checkbox", ItemKind::Checkbox}, {"oneof", ItemKind::OneOf},
    {"numeric", ItemKind::Numeric},   {"date", ItemKind::Date},         {"time", ItemKind::Time},
    {"label", ItemKind::Label},       {"flag", ItemKind::Flag},
};

bool IsQuestion(ItemKind Kind) {
  return Kind != ItemKind::Subtitle && Kind != ItemKind::Text && Kind != ItemKind::Label &&
         Kind != ItemKind::GroupStart && Kind != ItemKind::GroupEnd;
}

bool StoresData(ItemKind Kind) {
  return Kind == ItemKind::Checkbox || Kind == ItemKind::OneOf || Kind == ItemKind::Numeric || Kind == ItemKind::Flag;
}

StringRef EmptyHelp(const std::string &Where, int Line) {
  StringRef Ref;
  Ref.Id = EmptyStringId;  // no help text is carried
  Ref.Where = Where;
  Ref.Line = Line;
  return Ref;
}

// Reads the attributes after an item's fixed fields.
void ParseAttributes(LineParser &P, Item &It) {
  while (!P.AtEnd()) {
    std::string Word = P.Word("an attribute");
    if (Word == "callback" && IsQuestion(It.Kind)) {
      It.Callback = true;
    } else if (Word == "reset-required" && IsQuestion(It.Kind)) {
      It.ResetRequired = true;
    } else if (Word == "help") {
      It.Help = P.String("the help text");
    } else if (Word == "width" && (It.Kind == ItemKind::OneOf || It.Kind == ItemKind::Numeric || It.Kind == ItemKind::Flag)) {
      It.Width = static_cast<uint32_t>(P.Number("width", 8));
      if (It.Width != 1 && It.Width != 2 && It.Width != 4 && It.Width != 8) {
        P.Error("width must be 1, 2, 4 or 8 bytes");
      }
    } else if ((Word == "min" || Word == "max" || Word == "step") && It.Kind == ItemKind::Numeric) {
      (Word == "min" ? It.Minimum : Word == "max" ? It.Maximum : It.Step) = P.Number(Word.c_str(), UINT64_MAX);
    } else if (Word == "default" && (It.Kind == ItemKind::Checkbox || It.Kind == ItemKind::Numeric)) {
      It.Default = P.Number("default", It.Kind == ItemKind::Checkbox ? 1 : UINT64_MAX);
    } else if (Word == "default" && It.Kind == ItemKind::Date) {
      std::string Text = P.Word("a date default YYYY-MM-DD");
      if (std::sscanf(Text.c_str(), "%4u-%2u-%2u", &It.DateYear, &It.DateMonth, &It.DateDay) != 3 ||
          It.DateMonth < 1 || It.DateMonth > 12 || It.DateDay < 1 || It.DateDay > 31) {
        P.Error("a date default is written YYYY-MM-DD");
      }
      It.HasDateTimeDefault = true;
    } else if (Word == "default" && It.Kind == ItemKind::Time) {
      std::string Text = P.Word("a time default HH:MM:SS");
      if (std::sscanf(Text.c_str(), "%2u:%2u:%2u", &It.TimeHour, &It.TimeMinute, &It.TimeSecond) != 3 ||
          It.TimeHour > 23 || It.TimeMinute > 59 || It.TimeSecond > 59) {
        P.Error("a time default is written HH:MM:SS");
      }
      It.HasDateTimeDefault = true;
    } else if (Word == "form" && It.Kind == ItemKind::Ref) {
      It.TargetForm = static_cast<uint32_t>(P.Number("form id", 0xFFFF));
    } else if (Word == "rtc" && (It.Kind == ItemKind::Date || It.Kind == ItemKind::Time)) {
      It.Rtc = true;
    } else if (Word == "hide-seconds" && It.Kind == ItemKind::Time) {
      It.HideSeconds = true;
    } else {
      P.Error("'" + Word + "' is not an attribute of this item");
    }
  }
}

Item ParseItem(ItemKind Kind, LineParser &P, const std::string &Where, int Line) {
  Item It;
  It.Kind = Kind;
  It.Line = Line;
  It.Help = EmptyHelp(Where, Line);
  switch (Kind) {
    case ItemKind::Subtitle:
      It.Prompt = P.String("the subtitle text");
      break;
    case ItemKind::Text:
      It.Prompt = P.String("the text");
      It.TextTwo = P.String("the second column");
      break;
    case ItemKind::Label:
      It.LabelNumber = static_cast<uint32_t>(P.Number("label number", 0xFFFF));
      break;
    case ItemKind::Flag:
      It.QuestionId = static_cast<uint32_t>(P.Number("question id", 0xFFFF));
      It.Store = P.Word("the store name");
      It.Offset = static_cast<uint32_t>(P.Number("store offset", 0xFFFF));
      It.Prompt.Id = 0;
      It.Prompt.Where = Where;
      It.Prompt.Line = Line;
      It.Help.Id = 0;
      break;
    default:
      It.QuestionId = static_cast<uint32_t>(P.Number("question id", 0xFFFF));
      It.Prompt = P.String("the prompt");
      if (StoresData(Kind)) {
        It.Store = P.Word("the store name");
        It.Offset = static_cast<uint32_t>(P.Number("store offset", 0xFFFF));
      }
      break;
  }
  if (It.Kind == ItemKind::Numeric) {
    It.Width = 2;  // a visible numeric is a 2-byte field unless it says otherwise
  }
  ParseAttributes(P, It);
  if (It.QuestionId == 0 && IsQuestion(Kind)) {
    P.Error("question id 0 is not a question id");
  }
  return It;
}

// FormSetName is the string group of the formset's texts unless a
// 'strings <Group>' line says otherwise.
FormSource ParseFormSource(const std::string &Path, const std::string &FormSetName) {
  FormSource Source;
  Source.Path = Path;
  Form *Current = nullptr;
  std::string Group = FormSetName;
  size_t OpenGroups = 0;
  bool FormsClosed = false;
  int LineNumber = 0;
  std::vector<forms::SourceLine> Lines;
  try {
    Lines = forms::ExpandTemplates(ReadLines(Path));
  } catch (const forms::TemplateError &Error) {
    Fail(Path, Error.Line, Error.Message);
  }
  for (const forms::SourceLine &Line : Lines) {
    const std::string &Text = Line.Text;
    LineNumber = Line.Line;
    LineParser P(Tokenize(Text, Path, LineNumber), Path, LineNumber);
    if (P.AtEnd()) {
      continue;
    }
    std::string Keyword = P.Word("a keyword");
    if (Keyword == "form") {
      if (Current != nullptr) {
        P.Error("form inside form " + StringRegistry::Hex16(Current->Id) + " (it has no 'end')");
      }
      if (FormsClosed) {
        P.Error("forms come before the flag declarations");
      }
      Form F{static_cast<uint32_t>(P.Number("form id", 0xFFFF)), {}, LineNumber, {}, Group};
      F.Title = P.String("the form title");
      if (!P.AtEnd()) {
        P.Error("a form line holds only the form id and its title");
      }
      Source.Forms.push_back(std::move(F));
      Current = &Source.Forms.back();
      continue;
    }
    if (Keyword == "end") {
      if (Current == nullptr) {
        P.Error("'end' without a form");
      }
      if (OpenGroups != 0) {
        P.Error("a group of this form has no 'endgroup'");
      }
      Current = nullptr;
      Group = FormSetName;
      continue;
    }
    if (Keyword == "strings") {
      Group = P.Word("a string group of StringLayout.txt");
      if (!P.AtEnd()) {
        P.Error("a strings line names one string group");
      }
      continue;
    }
    if (Keyword == "flag") {
      if (Current != nullptr) {
        P.Error("flag declarations follow the last form's 'end'");
      }
      FormsClosed = true;
      Source.Flags.push_back(ParseItem(ItemKind::Flag, P, Path, LineNumber));
      continue;
    }
    if (Current == nullptr) {
      P.Error("'" + Keyword + "' outside a form");
    }
    auto ReadCondition = [&](const std::string &Kind) {
      if (Kind != "hidden" && Kind != "grayed" && Kind != "disabled") {
        P.Error("expected 'hidden', 'grayed' or 'disabled' before 'if'");
      }
      if (P.Word("'if'") != "if") {
        P.Error("expected '" + Kind + " if <condition>'");
      }
      Condition C{Kind == "hidden"   ? ConditionKind::Hidden
                  : Kind == "grayed" ? ConditionKind::Grayed
                                     : ConditionKind::Disabled,
                  P.Expression(), LineNumber};
      if (!P.AtEnd()) {
        P.Error("unexpected '" + P.Peek()->Text + "' after the condition");
      }
      return C;
    };
    if (Keyword == "hidden" || Keyword == "grayed" || Keyword == "disabled") {
      if (Current->Items.empty() || Current->Items.back().Kind == ItemKind::GroupStart ||
          Current->Items.back().Kind == ItemKind::GroupEnd) {
        P.Error("a condition belongs to the item above it; there is none");
      }
      Current->Items.back().Conditions.push_back(ReadCondition(Keyword));
      continue;
    }
    if (Keyword == "group") {
      Item Group;
      Group.Kind = ItemKind::GroupStart;
      Group.Line = LineNumber;
      Group.Conditions.push_back(ReadCondition(P.Word("'hidden', 'grayed' or 'disabled'")));
      Current->Items.push_back(std::move(Group));
      OpenGroups++;
      continue;
    }
    if (Keyword == "endgroup") {
      if (OpenGroups == 0) {
        P.Error("'endgroup' without a group");
      }
      Item GroupEnd;
      GroupEnd.Kind = ItemKind::GroupEnd;
      GroupEnd.Line = LineNumber;
      Current->Items.push_back(std::move(GroupEnd));
      OpenGroups--;
      continue;
    }
    if (Keyword == "option") {
      if (Current->Items.empty() || Current->Items.back().Kind != ItemKind::OneOf) {
        P.Error("an option belongs to a oneof");
      }
      Item &OneOf = Current->Items.back();
      Option O{P.Number("option value", UINT64_MAX), P.String("the option text"), false};
      if (P.PeekWord("default")) {
        P.Word("default");
        O.Default = true;
      }
      if (!P.AtEnd()) {
        P.Error("an option line is: option <value> \"text\" [default]");
      }
      OneOf.Options.push_back(std::move(O));
      continue;
    }
    auto Kind = ItemKeywords.find(Keyword);
    if (Kind == ItemKeywords.end() || Kind->second == ItemKind::Flag) {
      P.Error("'" + Keyword + "' is not an item");
    }
    Current->Items.push_back(ParseItem(Kind->second, P, Path, LineNumber));
    Current->Items.back().Group = Group;
  }
  if (Current != nullptr) {
    Fail(Path, LineNumber, "form " + StringRegistry::Hex16(Current->Id) + " has no 'end'");
  }
  if (Source.Forms.empty()) {
    Fail(Path, LineNumber, "no forms");
  }
  return Source;
}

void MarkRunTimeStrings(const FormSource &Source, StringRegistry &Registry) {
  for (const Form &F : Source.Forms) {
    for (const Item &It : F.Items) {
      if (It.Kind == ItemKind::Text && It.TextTwo.Id && *It.TextTwo.Id != 0 && *It.TextTwo.Id != EmptyStringId) {
        Registry.MarkRunTime(*It.TextTwo.Id);
      }
    }
  }
}

void CollectStrings(FormSource &Source, std::vector<StringRef *> &Refs) {
  auto Add = [&](StringRef &Ref, const std::string &Group, StringRole Role) {
    if (Ref.Id || Ref.Text) {
      Ref.Group = Group;
      Ref.Role = Role;
      Refs.push_back(&Ref);
    }
  };
  for (Form &F : Source.Forms) {
    Add(F.Title, F.Group, StringRole::FormTitle);
    for (Item &It : F.Items) {
      Add(It.Prompt, It.Group,
          It.Kind == ItemKind::Subtitle ? StringRole::Subtitle
          : It.Kind == ItemKind::Text   ? StringRole::TextLine
                                        : StringRole::Prompt);
      Add(It.Help, It.Group, StringRole::Help);
      Add(It.TextTwo, It.Group, StringRole::Value);
      for (Option &O : It.Options) {
        Add(O.Text, It.Group, StringRole::Option);
      }
    }
  }
}

// ---- form package encoding -------------------------------------------------------
//
// The conventions every formset shares:
//  - formset opcode (one class GUID), class and subclass GUID opcodes, the two
//    default stores, the formset's variable stores in catalogue order, forms;
//  - each item's conditions open, in the order written, one scope each around
//    that item alone (suppress-if, gray-out-if, disable-if); a group's
//    condition opens one scope around all the items of the group;
//  - a condition of one term is one opcode without scope; a longer one is
//    written in postfix order with the scope bit on its first opcode and an
//    end opcode after its last operator;
//  - a subtitle opens a scope and closes it at once (it holds nothing);
//  - questions open a scope only when they hold something (options,
//    defaults); checkbox defaults are the checkbox's default flag, one-of
//    defaults the option's default flag, numeric, date and time defaults
//    default opcodes of the standard default store;
//  - the flag declarations are 1- or 2-byte numerics without prompt, all in
//    one disable-if-true scope at the end of the last form.

constexpr uint8_t OpForm = 0x01;
constexpr uint8_t OpSubtitle = 0x02;
constexpr uint8_t OpText = 0x03;
constexpr uint8_t OpOneOf = 0x05;
constexpr uint8_t OpCheckbox = 0x06;
constexpr uint8_t OpNumeric = 0x07;
constexpr uint8_t OpOneOfOption = 0x09;
constexpr uint8_t OpSuppressIf = 0x0A;
constexpr uint8_t OpAction = 0x0C;
constexpr uint8_t OpFormSet = 0x0E;
constexpr uint8_t OpRef = 0x0F;
constexpr uint8_t OpEqIdVal = 0x12;
constexpr uint8_t OpAnd = 0x15;
constexpr uint8_t OpOr = 0x16;
constexpr uint8_t OpNot = 0x17;
constexpr uint8_t OpGrayOutIf = 0x19;
constexpr uint8_t OpDate = 0x1A;
constexpr uint8_t OpTime = 0x1B;
constexpr uint8_t OpDisableIf = 0x1E;
constexpr uint8_t OpVarStore = 0x24;
constexpr uint8_t OpEnd = 0x29;
constexpr uint8_t OpTrue = 0x46;
constexpr uint8_t OpDefault = 0x5B;
constexpr uint8_t OpDefaultStore = 0x5C;
constexpr uint8_t OpGuid = 0x5F;
constexpr uint8_t ScopeBit = 0x80;
// Extended opcodes under the IFR extension GUID: label 0, banner 1, timeout
// 2, class 3, subclass 4.
constexpr uint8_t ExtendLabel = 0x00;
constexpr uint8_t ExtendClass = 0x03;
constexpr uint8_t ExtendSubClass = 0x04;
const char *const IfrExtensionGuid = "0F0B1735-87A0-4193-B266-538C38AF48CE";

constexpr uint8_t QuestionCallback = 0x04;
constexpr uint8_t QuestionResetRequired = 0x10;
constexpr uint8_t CheckboxDefault = 0x01;
constexpr uint8_t OptionDefault = 0x10;
constexpr uint8_t DisplayUnsignedDecimal = 0x10;
constexpr uint8_t DateTimeStorageRtc = 0x10;
constexpr uint8_t TimeSecondSuppress = 0x04;
constexpr uint8_t TypeDate = 0x06;
constexpr uint8_t TypeTime = 0x05;

uint8_t SizeCode(uint32_t Width) { return Width == 1 ? 0 : Width == 2 ? 1 : Width == 4 ? 2 : 3; }

void PutN(Bytes &Out, uint64_t Value, uint32_t Width) {
  for (uint32_t I = 0; I < Width; I++) {
    Out.push_back(static_cast<uint8_t>(Value >> (8 * I)));
  }
}

class FormSetEncoder {
 public:
  FormSetEncoder(const std::string &Name, FormSource &Source) : Name(Name), Source(Source) {
    for (const SetupStoreFormSet &FormSet : SetupStoreFormSets) {
      if (Name == FormSet.Name) {
        Bit = FormSet.Bit;
      }
    }
  }

  // Checks the references of the source against the catalogue and itself.
  void Check() {
    std::map<uint32_t, int> FormIds;
    for (const Form &F : Source.Forms) {
      if (FormIds.count(F.Id) != 0) {
        Fail(Source.Path, F.Line, "form " + StringRegistry::Hex16(F.Id) + " appears twice");
      }
      FormIds[F.Id] = F.Line;
    }
    auto CheckQuestion = [&](const Item &It) {
      if (IsQuestion(It.Kind)) {
        if (Questions.count(It.QuestionId) != 0) {
          Fail(Source.Path, It.Line, "question id " + StringRegistry::Hex16(It.QuestionId) + " appears twice");
        }
        Questions[It.QuestionId] = &It;
      }
      if (!It.Store.empty()) {
        const SetupStoreEntry *Store = FindSetupStore(It.Store.c_str());
        if (Store == nullptr || (Store->FormSets & Bit) == 0) {
          Fail(Source.Path, It.Line, "store " + It.Store + " is not one the " + Name + " formset declares");
        }
        if (It.Offset + It.Width > Store->Size) {
          Fail(Source.Path, It.Line, "the field lies beyond the end of " + It.Store);
        }
      }
      uint64_t Limit = It.Width >= 8 ? UINT64_MAX : (1ull << (8 * It.Width)) - 1;
      if (It.Kind == ItemKind::OneOf) {
        if (It.Options.empty()) {
          Fail(Source.Path, It.Line, "a oneof needs options");
        }
        int Defaults = 0;
        for (const Option &O : It.Options) {
          Defaults += O.Default ? 1 : 0;
          if (O.Value > Limit) {
            Fail(Source.Path, It.Line, "option value " + std::to_string(O.Value) + " does not fit the field");
          }
        }
        if (Defaults > 1) {
          Fail(Source.Path, It.Line, "a oneof has at most one default option");
        }
      }
      if (It.Kind == ItemKind::Numeric) {
        if (!It.Minimum || !It.Maximum || !It.Step) {
          Fail(Source.Path, It.Line, "a numeric needs min, max and step");
        }
        if (*It.Minimum > *It.Maximum || *It.Maximum > Limit ||
            (It.Default && (*It.Default < *It.Minimum || *It.Default > *It.Maximum))) {
          Fail(Source.Path, It.Line, "numeric range or default does not fit");
        }
      }
      if (It.Kind == ItemKind::Ref && (!It.TargetForm || FormIds.count(*It.TargetForm) == 0)) {
        Fail(Source.Path, It.Line, "a ref needs 'form <id>' of a form of this formset");
      }
    };
    for (const Form &F : Source.Forms) {
      for (const Item &It : F.Items) {
        CheckQuestion(It);
      }
    }
    for (const Item &It : Source.Flags) {
      CheckQuestion(It);
      if (It.Width != 1 && It.Width != 2) {
        Fail(Source.Path, It.Line, "a flag is 1 or 2 bytes");
      }
    }
    for (const Form &F : Source.Forms) {
      for (const Item &It : F.Items) {
        for (const Condition &C : It.Conditions) {
          ResolveTerms(*C.Root, It, C.Line);
        }
      }
    }
  }

  // Every question, action and reference the user can reach says in its help
  // text what it does; the hidden flag declarations carry none.
  void CheckHelp() const {
    for (const Form &F : Source.Forms) {
      for (const Item &It : F.Items) {
        if (IsQuestion(It.Kind) && It.Kind != ItemKind::Flag && !It.Help.Text &&
            It.Help.Resolved == EmptyStringId) {
          Fail(Source.Path, It.Line, "a question, action or reference needs a help text (help \"...\")");
        }
      }
    }
  }

  Bytes Encode(const Guid &FormSetGuid, const Guid &ClassGuid, uint32_t Title, uint32_t Help, uint32_t ClassCode,
               uint32_t SubClass, const std::vector<std::pair<uint32_t, uint32_t>> &DefaultStores) {
    Bytes P(4, 0);
    Op(P, OpFormSet, true);
    P.insert(P.end(), FormSetGuid.Raw, FormSetGuid.Raw + 16);
    Put16(P, Title);
    Put16(P, Help);
    P.push_back(1);
    P.insert(P.end(), ClassGuid.Raw, ClassGuid.Raw + 16);
    Close(P);
    Guid Extension = *ParseGuid(IfrExtensionGuid);
    for (auto [Kind, Code] : {std::pair{ExtendClass, ClassCode}, std::pair{ExtendSubClass, SubClass}}) {
      Op(P, OpGuid, false);
      P.insert(P.end(), Extension.Raw, Extension.Raw + 16);
      P.push_back(Kind);
      Put16(P, Code);
      Close(P);
    }
    for (auto [Id, NameId] : DefaultStores) {
      Op(P, OpDefaultStore, false);
      Put16(P, NameId);
      Put16(P, Id);
      Close(P);
    }
    PutVarStores(P);
    for (size_t FormIndex = 0; FormIndex < Source.Forms.size(); FormIndex++) {
      const Form &F = Source.Forms[FormIndex];
      Op(P, OpForm, true);
      Put16(P, F.Id);
      Put16(P, F.Title.Resolved);
      Close(P);
      for (const Item &It : F.Items) {
        PutItem(P, It);
      }
      if (FormIndex + 1 == Source.Forms.size() && !Source.Flags.empty()) {
        Op(P, OpDisableIf, true);
        Close(P);
        Op(P, OpTrue, false);
        Close(P);
        for (const Item &Flag : Source.Flags) {
          PutItem(P, Flag);
        }
        End(P);
      }
      End(P);
    }
    End(P);
    if (!Open.empty()) {
      throw Failure{"internal: unbalanced scopes in " + Name};
    }
    FinishPackage(P, 0x02, "form package " + Name);
    return P;
  }

 private:
  // Opcodes are written header first; Close() fills in the length once the
  // body is complete.
  void Op(Bytes &P, uint8_t Code, bool Scope) {
    Pending = P.size();
    P.push_back(Code);
    P.push_back(Scope ? ScopeBit : 0);
    if (Scope) {
      Open.push_back(Code);
    }
  }
  void Close(Bytes &P) {
    size_t Length = P.size() - Pending;
    if (Length > 0x7F) {
      throw Failure{"internal: opcode longer than 127 bytes"};
    }
    P[Pending + 1] = static_cast<uint8_t>(P[Pending + 1] | Length);
  }
  void End(Bytes &P) {
    if (Open.empty()) {
      throw Failure{"internal: end without scope"};
    }
    Open.pop_back();
    P.push_back(OpEnd);
    P.push_back(2);
  }

  void PutVarStores(Bytes &P) {
    for (const SetupStoreEntry &Store : SetupStoreCatalogue) {
      if ((Store.FormSets & Bit) == 0) {
        continue;
      }
      std::string StoreName = Store.Name;
      if (22 + StoreName.size() + 1 > 0x7F) {
        throw Failure{"store name " + StoreName + " is too long for a variable-store opcode"};
      }
      const EFI_GUID &Namespace = StoreNamespaceGuid(Store.Namespace);
      const auto *GuidBytes = reinterpret_cast<const uint8_t *>(&Namespace);
      Op(P, OpVarStore, false);
      P.insert(P.end(), GuidBytes, GuidBytes + sizeof(EFI_GUID));
      Put16(P, Store.Id);
      Put16(P, Store.Size);
      P.insert(P.end(), StoreName.begin(), StoreName.end());
      P.push_back(0);
      Close(P);
    }
  }

  void ResolveTerms(Expr &E, const Item &Owner, int Line) {
    if (E.Left) {
      ResolveTerms(*E.Left, Owner, Line);
    }
    if (E.Right) {
      ResolveTerms(*E.Right, Owner, Line);
    }
    if (E.K != Expr::Compare) {
      return;
    }
    if (E.QuestionId) {
      if (Questions.count(*E.QuestionId) == 0) {
        Fail(Source.Path, Line, "question " + StringRegistry::Hex16(*E.QuestionId) + " is not in this formset");
      }
      return;
    }
    if (E.Prompt) {
      // A prompt names the question that carries it; where several do, the
      // item's own question, else the term must name the question by id.
      std::vector<const Item *> Matches;
      for (const auto &[Id, It] : Questions) {
        if (It->Prompt.Text && *It->Prompt.Text == *E.Prompt) {
          Matches.push_back(It);
        }
      }
      const Item *Chosen = nullptr;
      if (Matches.size() == 1) {
        Chosen = Matches[0];
      } else {
        for (const Item *It : Matches) {
          Chosen = It == &Owner ? It : Chosen;
        }
      }
      if (Chosen == nullptr) {
        Fail(Source.Path, Line,
             Matches.empty() ? "no question of this formset has the prompt of the condition"
                             : "several questions have this prompt; write 'question 0xID = value'");
      }
      E.QuestionId = Chosen->QuestionId;
      return;
    }
    for (const Item &Flag : Source.Flags) {
      if (Flag.Store == E.Store && Flag.Offset == E.Offset) {
        E.QuestionId = Flag.QuestionId;
        return;
      }
    }
    // A field that no flag reads is read through the first question that
    // stores into it: every question on a field shows the same value.
    for (const Form &F : Source.Forms) {
      for (const Item &It : F.Items) {
        if (IsQuestion(It.Kind) && It.Store == E.Store && It.Offset == E.Offset) {
          E.QuestionId = It.QuestionId;
          return;
        }
      }
    }
    Fail(Source.Path, Line,
         "no flag declaration or question reads " + E.Store + " " + StringRegistry::Hex16(E.Offset) +
             " in this formset");
  }

  void PutExpression(Bytes &P, const Expr &E, bool &First, bool Compound) {
    if (E.K == Expr::And || E.K == Expr::Or) {
      PutExpression(P, *E.Left, First, Compound);
      PutExpression(P, *E.Right, First, Compound);
      Op(P, E.K == Expr::And ? OpAnd : OpOr, false);
      Close(P);
      return;
    }
    if (E.K == Expr::Not) {
      PutExpression(P, *E.Left, First, Compound);
      Op(P, OpNot, false);
      Close(P);
      return;
    }
    Op(P, E.K == Expr::True ? OpTrue : OpEqIdVal, Compound && First);
    if (E.K == Expr::Compare) {
      Put16(P, *E.QuestionId);
      Put16(P, E.Value);
    }
    Close(P);
    First = false;
  }

  void PutCondition(Bytes &P, const Condition &C) {
    uint8_t Code = C.Kind == ConditionKind::Hidden   ? OpSuppressIf
                   : C.Kind == ConditionKind::Grayed ? OpGrayOutIf
                                                     : OpDisableIf;
    Op(P, Code, true);
    Close(P);
    bool Compound = C.Root->K != Expr::Compare && C.Root->K != Expr::True;
    bool First = true;
    PutExpression(P, *C.Root, First, Compound);
    if (Compound) {
      End(P);
    }
  }

  void PutQuestionHeader(Bytes &P, const Item &It) {
    Put16(P, It.Prompt.Resolved);
    Put16(P, It.Help.Resolved);
    Put16(P, It.QuestionId);
    const SetupStoreEntry *Store = It.Store.empty() ? nullptr : FindSetupStore(It.Store.c_str());
    Put16(P, Store ? Store->Id : 0);
    Put16(P, Store ? It.Offset : 0);
    uint8_t Flags = 0;
    Flags |= It.Callback ? QuestionCallback : 0;
    Flags |= It.ResetRequired ? QuestionResetRequired : 0;
    P.push_back(Flags);
  }

  void PutItem(Bytes &P, const Item &It) {
    if (It.Kind == ItemKind::GroupEnd) {
      End(P);
      return;
    }
    for (const Condition &C : It.Conditions) {
      PutCondition(P, C);
    }
    switch (It.Kind) {
      case ItemKind::GroupStart:
        return;  // its scope stays open until the group's end
      case ItemKind::GroupEnd:
        break;
      case ItemKind::Subtitle:
        Op(P, OpSubtitle, true);  // a subtitle opens a scope of its own, closed at once
        Put16(P, It.Prompt.Resolved);
        Put16(P, It.Help.Resolved);
        P.push_back(0);
        Close(P);
        End(P);
        break;
      case ItemKind::Text:
        Op(P, OpText, false);
        Put16(P, It.Prompt.Resolved);
        Put16(P, It.Help.Resolved);
        Put16(P, It.TextTwo.Resolved);
        Close(P);
        break;
      case ItemKind::Label: {
        Guid Extension = *ParseGuid(IfrExtensionGuid);
        Op(P, OpGuid, false);
        P.insert(P.end(), Extension.Raw, Extension.Raw + 16);
        P.push_back(ExtendLabel);
        Put16(P, It.LabelNumber);
        Close(P);
        break;
      }
      case ItemKind::Ref:
        Op(P, OpRef, false);
        PutQuestionHeader(P, It);
        Put16(P, *It.TargetForm);
        Close(P);
        break;
      case ItemKind::Action:
        Op(P, OpAction, false);
        PutQuestionHeader(P, It);
        Close(P);
        break;
      case ItemKind::Checkbox:
        Op(P, OpCheckbox, false);
        PutQuestionHeader(P, It);
        P.push_back(It.Default.value_or(0) != 0 ? CheckboxDefault : 0);
        Close(P);
        break;
      case ItemKind::OneOf:
        Op(P, OpOneOf, true);
        PutQuestionHeader(P, It);
        P.push_back(SizeCode(It.Width));
        PutN(P, 0, It.Width);  // minimum, maximum and step are not used by a one-of
        PutN(P, 0, It.Width);
        PutN(P, 0, It.Width);
        Close(P);
        for (const Option &O : It.Options) {
          Op(P, OpOneOfOption, false);
          Put16(P, O.Text.Resolved);
          P.push_back(O.Default ? OptionDefault : 0);
          P.push_back(SizeCode(It.Width));
          PutN(P, O.Value, It.Width);
          Close(P);
        }
        End(P);
        break;
      case ItemKind::Numeric:
      case ItemKind::Flag: {
        bool Scoped = It.Default.has_value();
        Op(P, OpNumeric, Scoped);
        PutQuestionHeader(P, It);
        P.push_back(static_cast<uint8_t>(SizeCode(It.Width) | DisplayUnsignedDecimal));
        uint64_t Limit = It.Width >= 8 ? UINT64_MAX : (1ull << (8 * It.Width)) - 1;
        PutN(P, It.Kind == ItemKind::Flag ? 0 : *It.Minimum, It.Width);
        PutN(P, It.Kind == ItemKind::Flag ? Limit : *It.Maximum, It.Width);
        PutN(P, It.Kind == ItemKind::Flag ? 0 : *It.Step, It.Width);
        Close(P);
        if (Scoped) {
          Op(P, OpDefault, false);
          Put16(P, 0);  // standard default store
          P.push_back(SizeCode(It.Width));
          PutN(P, *It.Default, It.Width);
          Close(P);
          End(P);
        }
        break;
      }
      case ItemKind::Date:
      case ItemKind::Time: {
        bool IsDate = It.Kind == ItemKind::Date;
        Op(P, IsDate ? OpDate : OpTime, It.HasDateTimeDefault);
        PutQuestionHeader(P, It);
        uint8_t Flags = It.Rtc ? DateTimeStorageRtc : 0;
        Flags |= It.HideSeconds ? TimeSecondSuppress : 0;
        P.push_back(Flags);
        Close(P);
        if (It.HasDateTimeDefault) {
          Op(P, OpDefault, false);
          Put16(P, 0);
          P.push_back(IsDate ? TypeDate : TypeTime);
          if (IsDate) {
            Put16(P, It.DateYear);
            P.push_back(static_cast<uint8_t>(It.DateMonth));
            P.push_back(static_cast<uint8_t>(It.DateDay));
          } else {
            P.push_back(static_cast<uint8_t>(It.TimeHour));
            P.push_back(static_cast<uint8_t>(It.TimeMinute));
            P.push_back(static_cast<uint8_t>(It.TimeSecond));
          }
          Close(P);
          End(P);
        }
        break;
      }
    }
    for (size_t I = 0; I < It.Conditions.size(); I++) {
      End(P);
    }
  }

  std::string Name;
  FormSource &Source;
  uint8_t Bit = 0;
  std::map<uint32_t, const Item *> Questions;
  size_t Pending = 0;
  std::vector<uint8_t> Open;
};

// ---- formsets ---------------------------------------------------------------------

struct FormSetHeader {
  std::string Name;
  int Line = 0;
  std::optional<Guid> FormSetGuid, ClassGuid;
  std::optional<uint32_t> Title, Help, ClassCode, SubClass;
  std::vector<std::pair<uint32_t, uint32_t>> DefaultStores;
  std::optional<FormSource> Source;
};

struct FormSet {
  std::string Name;
  Bytes Package;
};

std::vector<FormSetHeader> ReadFormSets(const std::string &Folder) {
  std::string Path = Folder + "/FormSets.txt";
  auto Lines = ReadLines(Path);
  std::vector<FormSetHeader> Result;
  int LineNumber = 0;
  bool Inside = false;
  FormSetHeader H;
  auto Number16 = [&](const std::vector<std::string> &W) {
    auto Value = W.size() == 2 ? ParseNumber(W[1], 0xFFFF) : std::nullopt;
    if (!Value) {
      Fail(Path, LineNumber, W[0] + " takes one 16-bit number");
    }
    return *Value;
  };
  for (const std::string &Line : Lines) {
    LineNumber++;
    auto W = Words(Line);
    if (W.empty()) {
      continue;
    }
    if (!Inside) {
      if (W[0] != "formset" || W.size() != 2) {
        Fail(Path, LineNumber, "expected 'formset <Name>'");
      }
      Inside = true;
      H = FormSetHeader{};
      H.Name = W[1];
      H.Line = LineNumber;
      continue;
    }
    if (W[0] == "guid" || W[0] == "class") {
      auto Value = W.size() == 2 ? ParseGuid(W[1]) : std::nullopt;
      if (!Value) {
        Fail(Path, LineNumber, W[0] + " takes one GUID");
      }
      (W[0] == "guid" ? H.FormSetGuid : H.ClassGuid) = Value;
    } else if (W[0] == "title") {
      H.Title = Number16(W);
    } else if (W[0] == "help") {
      H.Help = Number16(W);
    } else if (W[0] == "classcode") {
      H.ClassCode = Number16(W);
    } else if (W[0] == "subclass") {
      H.SubClass = Number16(W);
    } else if (W[0] == "defaultstore") {
      auto Id = W.size() == 3 ? ParseNumber(W[1], 0xFFFF) : std::nullopt;
      auto NameId = W.size() == 3 ? ParseNumber(W[2], 0xFFFF) : std::nullopt;
      if (!Id || !NameId) {
        Fail(Path, LineNumber, "defaultstore takes a default id and a name string id");
      }
      H.DefaultStores.emplace_back(*Id, *NameId);
    } else if (W[0] == "source" && W.size() == 2) {
      if (W[1].find('/') != std::string::npos || W[1].find("..") != std::string::npos) {
        Fail(Path, LineNumber, "a formset source is a file beside FormSets.txt");
      }
      H.Source = ParseFormSource(Folder + "/" + W[1], H.Name);
    } else if (W[0] == "end" && W.size() == 1) {
      if (!H.FormSetGuid || !H.ClassGuid || !H.Title || !H.Help || !H.ClassCode || !H.SubClass) {
        Fail(Path, LineNumber, "formset " + H.Name + " lacks guid, class, title, help, classcode or subclass");
      }
      Result.push_back(std::move(H));
      Inside = false;
    } else {
      Fail(Path, LineNumber, "unknown line in formset " + H.Name);
    }
  }
  if (Inside) {
    Fail(Path, LineNumber, "formset " + H.Name + " has no end line");
  }
  return Result;
}

void WriteArray(std::ostream &Out, const std::string &Name, const Bytes &Data) {
  Out << "alignas(8) const UINT8 " << Name << "[" << Data.size() << "] = {";
  for (size_t I = 0; I < Data.size(); I++) {
    if (I % 16 == 0) {
      Out << "\n   ";
    }
    char Hex[8];
    std::snprintf(Hex, sizeof(Hex), " 0x%02X,", Data[I]);
    Out << Hex;
  }
  Out << "\n};\n\n";
}

}  // namespace

int main(int Argc, char **Argv) {
  if (Argc != 3 && Argc != 4) {
    std::cerr << "usage: FormsGenerator <forms folder> <output .cpp> [<string layout listing>]\n";
    return 2;
  }
  try {
    std::string Folder = Argv[1];
    LanguageList Languages = ReadLanguages(Folder);
    StringLayout Layout = ReadLayout(Folder, Languages.LastId);
    StringRegistry Registry(Languages.LastId, Layout);
    const Language &English = Languages.Languages.front();
    for (const auto &[Id, Text] : English.Strings) {
      if (Id != 1) {
        Registry.Pin(Id, Text, Folder + "/" + English.Path, 0, StringRole::Dialog);
      }
    }
    std::vector<FormSetHeader> Headers = ReadFormSets(Folder);
    std::vector<StringRef *> Refs;
    for (FormSetHeader &H : Headers) {
      if (!H.Source) {
        H.Source = FormSource{Folder + "/FormSets.txt", {}, {}};
      }
      CollectStrings(*H.Source, Refs);
      MarkRunTimeStrings(*H.Source, Registry);
      Registry.MarkFormSetTitle(*H.Title);
    }
    Registry.PinAll(Refs);
    Registry.ResolveAll(Refs);
    std::vector<FormSet> FormSets;
    for (FormSetHeader &H : Headers) {
      FormSetEncoder Encoder(H.Name, *H.Source);
      Encoder.Check();
      Encoder.CheckHelp();
      Bytes Package = Encoder.Encode(*H.FormSetGuid, *H.ClassGuid, *H.Title, *H.Help, *H.ClassCode, *H.SubClass,
                                     H.DefaultStores);
      Bytes Array;
      Put32(Array, static_cast<uint32_t>(Package.size() + 4));
      Array.insert(Array.end(), Package.begin(), Package.end());
      FormSets.push_back({H.Name, Array});
    }
    Registry.CheckComplete();
    Bytes Strings = BuildStringArray(Languages, Registry);
    std::ostringstream Out;
    Out << "// Generated from SetupFormsDxe/Forms by FormsGenerator; do not edit.\n"
           "#include <SetupFormsDxe/FormPackages.h>\n\n";
    WriteArray(Out, "SetupStringPackages", Strings);
    for (const FormSet &Set : FormSets) {
      WriteArray(Out, Set.Name + "FormPackage", Set.Package);
    }
    std::string Temporary = std::string(Argv[2]) + ".tmp";
    {
      std::ofstream File(Temporary, std::ios::binary);
      File << Out.str();
      if (!File) {
        throw Failure{"cannot write " + Temporary};
      }
    }
    if (std::rename(Temporary.c_str(), Argv[2]) != 0) {
      throw Failure{std::string("cannot write ") + Argv[2]};
    }
    if (Argc == 4) {
      std::ofstream File(Argv[3], std::ios::binary);
      File << Registry.Listing(English.Strings.at(1));
      if (!File) {
        throw Failure{std::string("cannot write ") + Argv[3]};
      }
    }
  } catch (const Failure &Error) {
    std::cerr << "FormsGenerator: " << Error.Message << "\n";
    return 1;
  }
  return 0;
}
