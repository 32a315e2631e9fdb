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
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../VariableStores.h"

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
  if (Out.size() > 0xFFFFFF) {
    throw Failure{"string package " + Code + " is larger than a package can be"};
  }
  uint32_t Length = static_cast<uint32_t>(Out.size());
  Out[0] = static_cast<uint8_t>(Length);
  Out[1] = static_cast<uint8_t>(Length >> 8);
  Out[2] = static_cast<uint8_t>(Length >> 16);
  Out[3] = 0x04;
  return Out;
}

Bytes BuildStringArray(const std::string &Folder) {
  std::string ListPath = Folder + "/Languages.txt";
  auto Lines = ReadLines(ListPath);
  uint32_t LastId = 0;
  Bytes Packages;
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
        Fail(ListPath, LineNumber, "lastid must be a string id");
      }
      LastId = *Value;
      continue;
    }
    if (W[0] != "language" || W.size() != 3) {
      Fail(ListPath, LineNumber, "expected 'lastid <id>' or 'language <code> <file>'");
    }
    if (LastId == 0) {
      Fail(ListPath, LineNumber, "lastid must come before the languages");
    }
    const std::string &Code = W[1];
    if (Seen[Code]) {
      Fail(ListPath, LineNumber, "language " + Code + " appears twice");
    }
    Seen[Code] = true;
    std::string StringsPath = Folder + "/" + W[2];
    std::map<uint32_t, std::u16string> Strings;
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
        auto Value = ParseNumber(Key, LastId);
        if (!Value || *Value < 2) {
          Fail(StringsPath, StringLine, "string id " + Key + " is outside 2 to lastid");
        }
        Id = *Value;
      }
      if (Strings.count(Id) != 0) {
        Fail(StringsPath, StringLine, "string id " + Key + " appears twice");
      }
      Strings[Id] = ParseQuoted(Rest, StringsPath, StringLine);
    }
    if (Strings.count(1) == 0) {
      Fail(StringsPath, StringLine, "the language has no name line");
    }
    Bytes Package = BuildStringPackage(Code, Strings, LastId);
    Packages.insert(Packages.end(), Package.begin(), Package.end());
  }
  if (Packages.empty()) {
    Fail(ListPath, LineNumber, "no languages");
  }
  Bytes Array;
  Put32(Array, static_cast<uint32_t>(Packages.size() + 4));
  Array.insert(Array.end(), Packages.begin(), Packages.end());
  return Array;
}

// ---- form packages ------------------------------------------------------------------

constexpr uint8_t OpFormSet = 0x0E;
constexpr uint8_t OpDefaultStore = 0x5C;
constexpr uint8_t OpVarStore = 0x24;

// The buffer-store opcodes of one formset: exactly the catalogue's stores
// that the formset declares, in catalogue order.
void PutVarStores(Bytes &Out, const std::string &FormSetName) {
  uint8_t Bit = 0;
  for (const SetupStoreFormSet &FormSet : SetupStoreFormSets) {
    if (FormSetName == FormSet.Name) {
      Bit = FormSet.Bit;
    }
  }
  for (const SetupStoreEntry &Store : SetupStoreCatalogue) {
    if ((Store.FormSets & Bit) == 0) {
      continue;
    }
    std::string Name = Store.Name;
    size_t Length = 22 + Name.size() + 1;
    if (Length > 0x7F) {
      throw Failure{"store name " + Name + " is too long for a variable-store opcode"};
    }
    const EFI_GUID &Namespace = StoreNamespaceGuid(Store.Namespace);
    const auto *GuidBytes = reinterpret_cast<const uint8_t *>(&Namespace);
    Out.push_back(OpVarStore);
    Out.push_back(static_cast<uint8_t>(Length));
    Out.insert(Out.end(), GuidBytes, GuidBytes + sizeof(EFI_GUID));
    Put16(Out, Store.Id);
    Put16(Out, Store.Size);
    Out.insert(Out.end(), Name.begin(), Name.end());
    Out.push_back(0);
  }
}
constexpr uint8_t OpGuid = 0x5F;
constexpr uint8_t OpEnd = 0x29;
constexpr uint8_t ScopeBit = 0x80;
constexpr uint8_t ExtendClass = 0x01;
constexpr uint8_t ExtendSubClass = 0x02;
const char *const IfrExtensionGuid = "0F0B1735-87A0-4193-B266-538C38AF48CE";

struct FormSet {
  std::string Name;
  Bytes Package;
};

std::vector<FormSet> BuildFormSets(const std::string &Folder) {
  std::string Path = Folder + "/FormSets.txt";
  auto Lines = ReadLines(Path);
  std::vector<FormSet> Result;
  int LineNumber = 0;
  bool Inside = false;
  std::string Name;
  std::optional<Guid> FormSetGuid, ClassGuid;
  std::optional<uint32_t> Title, Help, ClassCode, SubClass;
  std::vector<std::pair<uint32_t, uint32_t>> DefaultStores;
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
      Name = W[1];
      FormSetGuid.reset();
      ClassGuid.reset();
      Title.reset();
      Help.reset();
      ClassCode.reset();
      SubClass.reset();
      DefaultStores.clear();
      continue;
    }
    if (W[0] == "guid" || W[0] == "class") {
      auto Value = W.size() == 2 ? ParseGuid(W[1]) : std::nullopt;
      if (!Value) {
        Fail(Path, LineNumber, W[0] + " takes one GUID");
      }
      (W[0] == "guid" ? FormSetGuid : ClassGuid) = Value;
    } else if (W[0] == "title") {
      Title = Number16(W);
    } else if (W[0] == "help") {
      Help = Number16(W);
    } else if (W[0] == "classcode") {
      ClassCode = Number16(W);
    } else if (W[0] == "subclass") {
      SubClass = Number16(W);
    } else if (W[0] == "defaultstore") {
      auto Id = W.size() == 3 ? ParseNumber(W[1], 0xFFFF) : std::nullopt;
      auto NameId = W.size() == 3 ? ParseNumber(W[2], 0xFFFF) : std::nullopt;
      if (!Id || !NameId) {
        Fail(Path, LineNumber, "defaultstore takes a default id and a name string id");
      }
      DefaultStores.emplace_back(*Id, *NameId);
    } else if (W[0] == "end" && W.size() == 1) {
      if (!FormSetGuid || !ClassGuid || !Title || !Help || !ClassCode || !SubClass) {
        Fail(Path, LineNumber, "formset " + Name + " lacks guid, class, title, help, classcode or subclass");
      }
      Bytes P(4, 0);
      // Formset opcode with its scope, one class GUID.
      P.push_back(OpFormSet);
      P.push_back(static_cast<uint8_t>(39 | ScopeBit));
      P.insert(P.end(), FormSetGuid->Raw, FormSetGuid->Raw + 16);
      Put16(P, *Title);
      Put16(P, *Help);
      P.push_back(1);
      P.insert(P.end(), ClassGuid->Raw, ClassGuid->Raw + 16);
      Guid Extension = *ParseGuid(IfrExtensionGuid);
      for (auto [Kind, Code] : {std::pair{ExtendClass, *ClassCode}, std::pair{ExtendSubClass, *SubClass}}) {
        P.push_back(OpGuid);
        P.push_back(21);
        P.insert(P.end(), Extension.Raw, Extension.Raw + 16);
        P.push_back(Kind);
        Put16(P, Code);
      }
      for (auto [Id, NameId] : DefaultStores) {
        P.push_back(OpDefaultStore);
        P.push_back(6);
        Put16(P, NameId);
        Put16(P, Id);
      }
      PutVarStores(P, Name);
      P.push_back(OpEnd);
      P.push_back(2);
      uint32_t Length = static_cast<uint32_t>(P.size());
      P[0] = static_cast<uint8_t>(Length);
      P[1] = static_cast<uint8_t>(Length >> 8);
      P[2] = static_cast<uint8_t>(Length >> 16);
      P[3] = 0x02;
      Bytes Array;
      Put32(Array, Length + 4);
      Array.insert(Array.end(), P.begin(), P.end());
      Result.push_back({Name, Array});
      Inside = false;
    } else {
      Fail(Path, LineNumber, "unknown line in formset " + Name);
    }
  }
  if (Inside) {
    Fail(Path, LineNumber, "formset " + Name + " has no end line");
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
  if (Argc != 3) {
    std::cerr << "usage: FormsGenerator <forms folder> <output .cpp>\n";
    return 2;
  }
  try {
    Bytes Strings = BuildStringArray(Argv[1]);
    std::vector<FormSet> FormSets = BuildFormSets(Argv[1]);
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
  } catch (const Failure &Error) {
    std::cerr << "FormsGenerator: " << Error.Message << "\n";
    return 1;
  }
  return 0;
}
