// The driver's entry run once per test, and the walker of one formset it
// published.
#pragma once

#include <SetupFormsDxe/Forms/VariableStores.h>

#include <set>

#include "DriverFixture.h"
#include "FormWalker.h"

class FormSetFixture : public DriverFixture {
 protected:
  std::optional<FormWalker> Walker;

  void Open(const EFI_GUID &FormSetGuid) {
    ASSERT_EQ(RunEntry(), EFI_SUCCESS);
    std::string Error;
    Walker = FormWalker::Find(Boot.Hii, FormSetGuid, Error);
    ASSERT_TRUE(Walker.has_value()) << Error;
  }

  // The English prompts of the statements of some forms (all forms when
  // none are named) for which Pick holds, in package order.
  template <typename Predicate>
  std::vector<std::string> PromptsWhere(Predicate Pick, std::set<UINT16> Forms = {}) const {
    std::vector<std::string> Out;
    for (auto [FormId, Statement] : Walker->All()) {
      if ((Forms.empty() || Forms.count(FormId) != 0) && Pick(*Statement)) {
        Out.push_back(Walker->English(Statement->Prompt));
      }
    }
    return Out;
  }

  // Statements that a store value turns grayed (or hidden): those that show
  // the appearance with Changed and not with Unchanged.
  std::vector<std::string> Affected(const StoreValues &Changed, const StoreValues &Unchanged, bool Hidden,
                                    std::set<UINT16> Forms = {}) const {
    return PromptsWhere(
        [&](const platform::IfrStatement &S) {
          Appearance With = Walker->Evaluate(S, Changed), Without = Walker->Evaluate(S, Unchanged);
          return Hidden ? (With.Hidden && !Without.Hidden) : (With.Grayed && !Without.Grayed);
        },
        Forms);
  }
};
