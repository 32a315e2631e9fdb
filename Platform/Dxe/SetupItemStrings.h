// The platform module behind SetupItemStringProtocol: SetItemString finds
// where an information item is shown through the setup driver's
// ItemStringLocationProtocol and writes the text into every language of
// that package list through the HII string protocol. A NULL text writes
// the empty string. And the reader of the items as they stand.
#pragma once

#include <Platform/Common/BoundedLog.h>
#include <Protocol/SetupItemString.h>

#include <optional>
#include <string>
#include <vector>

#include "DxeCore.h"
#include "HiiDatabase.h"

namespace platform {

class SetupItemStringService {
 public:
  SetupItemStringService();
  ~SetupItemStringService();
  SetupItemStringService(const SetupItemStringService &) = delete;
  SetupItemStringService &operator=(const SetupItemStringService &) = delete;

  void Install(DxeCore &Core);

  bool Present = true;
  struct Call {
    UINTN Item;
    std::optional<std::u16string> Text;  // nothing for NULL
    EFI_STATUS Status;
  };
  BoundedLog<Call> Calls;  // every SetItemString, in order
  static SetupItemStringService *Active;

  EFI_STATUS SetItemString(UINTN Item, const CHAR16 *Text);

 private:
  SETUP_ITEM_STRING_PROTOCOL Interface{};
  SetupItemStringService *Previous = nullptr;
};

// Highest item number the location service accepts.
constexpr UINT32 LastInformationItem = 116;

struct ItemText {
  UINT32 Item;
  std::u16string Text;
};
// The items that have a text in Language, in item order, found through the
// ItemStringLocationProtocol installed in Core.
std::vector<ItemText> ReadItemTexts(DxeCore &Core, const HiiDatabase &Hii, const std::string &Language = "en-US");

}  // namespace platform
