#include "plenum/accessibility/element_list_text.h"

#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/utils/list_text.h"

namespace plenum {

std::string describeElements(const std::vector<std::shared_ptr<AXUIWrapper>>& elements) {
  return listText(elements, [](const std::shared_ptr<AXUIWrapper>& element) {
    return element ? element->description() : std::string("nil");
  });
}

}  // namespace plenum
