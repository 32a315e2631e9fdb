// The data side of the emulated forms browser: the formsets it has open,
// their variable stores as the form packages declare them, and the pending
// (uncommitted) copy of every store. Opening a formset loads each store
// through its driver's ExtractConfig; BrowserCallback reads and replaces the
// pending copies; a save hands every pending copy back through the driver's
// RouteConfig; discarding drops them. No page is drawn.
#pragma once

#include <Protocol/FormBrowser2.h>

#include <optional>
#include <string>
#include <vector>

#include "DxeCore.h"
#include "HiiConfigRouting.h"
#include "HiiDatabase.h"

namespace platform {

struct BrowserStore {
  EFI_GUID Guid;
  UINT16 Id;
  UINT16 Size;
  std::string Name;           // ASCII, as the form package declares it
  EFI_STATUS LoadStatus;      // what the driver's ExtractConfig gave
  std::vector<UINT8> Pending; // empty when the store could not be loaded
};

struct BrowserFormSet {
  EFI_HII_HANDLE Handle;
  EFI_GUID FormSetGuid;
  EFI_HANDLE DriverHandle;
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access;
  std::vector<UINT8> Path;  // device path of the driver handle
  std::vector<BrowserStore> Stores;
};

// One RouteConfig call of a save.
struct BrowserSubmission {
  std::string Store;
  EFI_STATUS Status;
};

class FormBrowser {
 public:
  FormBrowser(DxeCore &Core, HiiDatabase &Hii, HiiConfigRouting &Routing);
  ~FormBrowser();
  FormBrowser(const FormBrowser &) = delete;
  FormBrowser &operator=(const FormBrowser &) = delete;

  EFI_FORM_BROWSER2_PROTOCOL *Protocol() { return &Instance.Interface; }
  void Install();

  // Opens the formset of a package list: reads its buffer stores from the
  // form package and loads each. EFI_NOT_FOUND when the handle has no form
  // package, or no configuration access on its driver handle.
  EFI_STATUS Open(EFI_HII_HANDLE Handle);
  // Routes every loaded store of every open formset, in order; the first
  // failure is returned, the others are still tried.
  EFI_STATUS Save();
  // Drops every pending copy and closes the formsets.
  void Discard();

  const std::vector<BrowserFormSet> &FormSets() const { return Open_; }
  BrowserStore *FindStore(const EFI_GUID &Guid, const std::u16string &Name);
  const std::vector<BrowserSubmission> &Submissions() const { return Submitted; }

  // The variable stores a form package declares, in order.
  static std::vector<BrowserStore> DeclaredStores(const std::vector<UINT8> &FormPackage);

  EFI_STATUS BrowserCallback(UINTN *ResultsDataSize, EFI_STRING ResultsData, BOOLEAN RetrieveData,
                             const EFI_GUID *VariableGuid, const CHAR16 *VariableName);
  UINTN CallbackCalls = 0;

  static FormBrowser &Active();

 private:
  struct Wrapper {
    EFI_FORM_BROWSER2_PROTOCOL Interface;
    FormBrowser *Owner;
  };
  void Load(BrowserFormSet &FormSet, BrowserStore &Store);
  DxeCore &Core;
  HiiDatabase &Hii;
  HiiConfigRouting &Routing;
  Wrapper Instance{};
  std::vector<BrowserFormSet> Open_;
  std::vector<BrowserSubmission> Submitted;
  FormBrowser *Previous;
};

}  // namespace platform
