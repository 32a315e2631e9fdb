// Small IFR and package-list builder for tests that need form packages of
// their own shape: a formset, variable stores, questions, options and
// defaults, and malformed opcodes where a test asks for them.
#pragma once

#include <Protocol/HiiDatabase.h>

#include <cstring>
#include <string>
#include <vector>

class IfrBuilder {
 public:
  using Bytes = std::vector<UINT8>;

  IfrBuilder &FormSet(const EFI_GUID &Guid) {
    Bytes Op = {0x0E, 0};
    Append(Op, &Guid, sizeof(Guid));
    Op.insert(Op.end(), {0, 0, 0, 0, 0});  // title, help, no class GUIDs
    return Add(Op);
  }
  IfrBuilder &VarStore(const EFI_GUID &Guid, UINT16 Id, UINT16 Size, const std::string &Name) {
    Bytes Op = {0x24, 0};
    Append(Op, &Guid, sizeof(Guid));
    Put16(Op, Id);
    Put16(Op, Size);
    Op.insert(Op.end(), Name.begin(), Name.end());
    Op.push_back(0);
    return Add(Op);
  }
  // A question with its header: ONE_OF 0x05 and NUMERIC 0x07 of one byte,
  // CHECKBOX 0x06, or another question opcode.
  IfrBuilder &Question(UINT8 Opcode, UINT16 QuestionId, UINT16 VarStoreId, UINT16 Offset, UINT8 Flags) {
    Bytes Op = {Opcode, 0, 0, 0, 0, 0};
    Put16(Op, QuestionId);
    Put16(Op, VarStoreId);
    Put16(Op, Offset);
    Op.push_back(Flags);
    if (Opcode == 0x05 || Opcode == 0x07) {
      Op.insert(Op.end(), {0x00, 0, 1, 0});  // one byte; minimum and maximum
    } else if (Opcode == 0x06) {
      Op.push_back(0);
    }
    Add(Op);
    Ifr[Ifr.size() - Op.size() + 1] |= 0x80;  // opens a scope, closed by End
    return *this;
  }
  IfrBuilder &OneOfOption() { return Add({0x09, 0, 0, 0, 0, 0, 0, 0}); }
  IfrBuilder &Default() { return Add({0x5B, 0, 0, 0, 0, 0}); }
  IfrBuilder &Date(UINT16 QuestionId) { return Question(0x1A, QuestionId, 0, 0, 0).End(); }
  IfrBuilder &End() { return Add({0x29, 2}); }
  // Raw bytes, as they are (for malformed opcodes).
  IfrBuilder &Raw(const Bytes &Op) {
    Ifr.insert(Ifr.end(), Op.begin(), Op.end());
    return *this;
  }

  const Bytes &Opcodes() const { return Ifr; }
  // The forms package: header (length, type 2) and the opcodes.
  Bytes FormPackage() const {
    Bytes Package(4);
    UINT32 Header = static_cast<UINT32>(4 + Ifr.size()) | (EFI_HII_PACKAGE_FORMS << 24);
    std::memcpy(Package.data(), &Header, 4);
    Package.insert(Package.end(), Ifr.begin(), Ifr.end());
    return Package;
  }
  // A package list of the forms package and the end package.
  Bytes PackageList(const EFI_GUID &ListGuid) const {
    Bytes List(20);
    std::memcpy(List.data(), &ListGuid, sizeof(ListGuid));
    Bytes Forms = FormPackage();
    List.insert(List.end(), Forms.begin(), Forms.end());
    List.insert(List.end(), {4, 0, 0, 0xDF});  // end package
    UINT32 Length = static_cast<UINT32>(List.size());
    std::memcpy(List.data() + 16, &Length, 4);
    return List;
  }

 private:
  IfrBuilder &Add(Bytes Op) {
    Op[1] = static_cast<UINT8>(Op.size());  // tests keep opcodes below 128 bytes
    return Raw(Op);
  }
  static void Append(Bytes &Op, const void *Data, size_t Size) {
    const auto *Begin = static_cast<const UINT8 *>(Data);
    Op.insert(Op.end(), Begin, Begin + Size);
  }
  static void Put16(Bytes &Op, UINT16 Value) { Op.insert(Op.end(), {static_cast<UINT8>(Value), static_cast<UINT8>(Value >> 8)}); }
  Bytes Ifr;
};
