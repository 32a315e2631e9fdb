// Walks a formset as the driver published it: finds its form package in the
// emulated HII database, decodes it with the platform's IFR reader (not the
// generator that built it), and answers what a page shows for chosen store
// values. A test per formset holds the decoded forms against the tables of
// the pages, written out in the form `fwemu setup --dump-forms` prints:
//
//   const FormTable kForms[] = {
//       {0x0001, "Main", {"ref qid 0x0001 prompt \"System Information\" form 0x0002", ...}},
//   };
//   ExpectFormsMatch(Walker, kForms);
#pragma once

#include <Platform/Dxe/HiiDatabase.h>
#include <Platform/Dxe/IfrForms.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

struct FormTable {
  UINT16 FormId;
  const char *Title;
  std::vector<const char *> Rows;  // one statement each, in package order
};

// Store bytes by store name; a store not given reads as zeros.
using StoreValues = std::map<std::string, std::vector<UINT8>>;

struct Appearance {
  bool Hidden = false;
  bool Grayed = false;
  bool Disabled = false;
  bool operator==(const Appearance &) const = default;
};

class FormWalker {
 public:
  // The formset whose form package has this formset GUID; nothing (with the
  // reason) when no package list holds it or its package does not decode.
  static std::optional<FormWalker> Find(const platform::HiiDatabase &Hii, const EFI_GUID &FormSetGuid,
                                        std::string &Error);

  const platform::IfrFormSet &FormSet() const { return Set; }
  // The length in the form package's header.
  size_t PackageLength() const { return Length; }
  // The form package as published, header included.
  const std::vector<UINT8> &PackageBytes() const { return *Bytes; }
  EFI_HII_HANDLE Handle() const { return ListHandle; }

  // The English text of a string id of the formset's package list ("" for 0).
  std::string English(UINT16 Id) const;
  const platform::IfrForm *Form(UINT16 FormId) const;
  // The statements of a form as --dump-forms prints them.
  std::vector<std::string> Lines(UINT16 FormId) const;
  // The n-th statement of a form with this English prompt, or nullptr.
  const platform::IfrStatement *Find(UINT16 FormId, const std::string &Prompt, size_t Nth = 0) const;
  // Every statement of every form with its form id, in package order.
  std::vector<std::pair<UINT16, const platform::IfrStatement *>> All() const;

  // Sets Width bytes (little-endian) of a store in Values, the store sized
  // as the formset declares it.
  void Put(StoreValues &Values, const std::string &Store, UINT16 Offset, UINT64 Value, size_t Width = 1) const;
  // What the statement's conditions make of it for these store values; a
  // condition that cannot be evaluated (a question without store) fails
  // the calling test.
  Appearance Evaluate(const platform::IfrStatement &Statement, const StoreValues &Values) const;

 private:
  platform::IfrFormSet Set;
  size_t Length = 0;
  const std::vector<UINT8> *Bytes = nullptr;
  const platform::HiiDatabase *Hii = nullptr;
  EFI_HII_HANDLE ListHandle = nullptr;
};

// Every form of the walker's formset, in package order, equals the tables:
// the same forms in the same order, each with its title and rows.
void ExpectFormsMatch(const FormWalker &Walker, const std::vector<FormTable> &Tables);
