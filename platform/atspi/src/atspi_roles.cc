#include "atspi_roles.h"

namespace platform::native {

namespace {

std::string_view landmarkSubrole(std::string_view kind) {
  struct Kind {
    std::string_view kind;
    std::string_view subrole;
  };
  static constexpr Kind kKinds[] = {
      {"main", "AXLandmarkMain"},         {"complementary", "AXLandmarkComplementary"},
      {"navigation", "AXLandmarkNavigation"}, {"banner", "AXLandmarkBanner"},
      {"contentinfo", "AXLandmarkContentInfo"}, {"search", "AXLandmarkSearch"},
      {"region", "AXLandmarkRegion"},
  };
  for (const auto& known : kKinds) {
    if (known.kind == kind) return known.subrole;
  }
  return "AXLandmarkMain";
}

}  // namespace

AXRoleNames axRoleOf(AtspiRole role, bool multiLine, bool topLevel, std::string_view landmark) {
  if (role == ATSPI_ROLE_APPLICATION) return {"AXApplication", ""};
  if (topLevel) {
    switch (role) {
      case ATSPI_ROLE_DIALOG:
      case ATSPI_ROLE_FILE_CHOOSER:
      case ATSPI_ROLE_COLOR_CHOOSER:
      case ATSPI_ROLE_FONT_CHOOSER:
        return {"AXWindow", "AXDialog"};
      case ATSPI_ROLE_ALERT:
      case ATSPI_ROLE_NOTIFICATION:
        return {"AXWindow", "AXSystemDialog"};
      case ATSPI_ROLE_TOOL_TIP:
        return {"AXWindow", "AXHelpTag"};
      case ATSPI_ROLE_MENU:
      case ATSPI_ROLE_POPUP_MENU:
        return {"AXMenu", ""};
      default:
        return {"AXWindow", "AXStandardWindow"};
    }
  }
  switch (role) {
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
      return {"AXWindow", "AXStandardWindow"};
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_FILE_CHOOSER:
      return {"AXWindow", "AXDialog"};
    case ATSPI_ROLE_ALERT:
      return {"AXWindow", "AXSystemDialog"};
    case ATSPI_ROLE_PASSWORD_TEXT:
      return {"AXTextField", "AXSecureTextField"};
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_EDITBAR:
    case ATSPI_ROLE_TERMINAL:
      return {multiLine ? "AXTextArea" : "AXTextField", ""};
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_DOCUMENT_TEXT:
      return {"AXTextArea", ""};
    case ATSPI_ROLE_AUTOCOMPLETE:
    case ATSPI_ROLE_COMBO_BOX:
      return {"AXComboBox", ""};
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_PUSH_BUTTON_MENU:
      return {"AXButton", ""};
    case ATSPI_ROLE_TOGGLE_BUTTON:
      return {"AXCheckBox", "AXToggle"};
    case ATSPI_ROLE_CHECK_BOX:
      return {"AXCheckBox", ""};
    case ATSPI_ROLE_RADIO_BUTTON:
      return {"AXRadioButton", ""};
    case ATSPI_ROLE_PAGE_TAB:
      return {"AXRadioButton", "AXTabButton"};
    case ATSPI_ROLE_PAGE_TAB_LIST:
      return {"AXTabGroup", ""};
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_ACCELERATOR_LABEL:
    case ATSPI_ROLE_CAPTION:
      return {"AXStaticText", ""};
    case ATSPI_ROLE_HEADING:
      return {"AXHeading", ""};
    case ATSPI_ROLE_LINK:
      return {"AXLink", ""};
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON:
    case ATSPI_ROLE_DESKTOP_ICON:
    case ATSPI_ROLE_ANIMATION:
      return {"AXImage", ""};
    case ATSPI_ROLE_MENU_BAR:
      return {"AXMenuBar", ""};
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_POPUP_MENU:
      return {"AXMenu", ""};
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM:
      return {"AXMenuItem", ""};
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
    case ATSPI_ROLE_DESCRIPTION_LIST:
      return {"AXList", ""};
    case ATSPI_ROLE_TABLE:
    case ATSPI_ROLE_DOCUMENT_SPREADSHEET:
      return {"AXTable", ""};
    case ATSPI_ROLE_TREE:
    case ATSPI_ROLE_TREE_TABLE:
      return {"AXOutline", ""};
    case ATSPI_ROLE_TABLE_ROW:
    case ATSPI_ROLE_TREE_ITEM:
      return {"AXRow", ""};
    case ATSPI_ROLE_TABLE_CELL:
      return {"AXCell", ""};
    case ATSPI_ROLE_LIST_ITEM:
      return {"AXGroup", ""};
    case ATSPI_ROLE_COLUMN_HEADER:
    case ATSPI_ROLE_TABLE_COLUMN_HEADER:
    case ATSPI_ROLE_ROW_HEADER:
    case ATSPI_ROLE_TABLE_ROW_HEADER:
      return {"AXCell", ""};
    case ATSPI_ROLE_SCROLL_PANE:
    case ATSPI_ROLE_VIEWPORT:
      return {"AXScrollArea", ""};
    case ATSPI_ROLE_SCROLL_BAR:
      return {"AXScrollBar", ""};
    case ATSPI_ROLE_SLIDER:
    case ATSPI_ROLE_DIAL:
      return {"AXSlider", ""};
    case ATSPI_ROLE_SPIN_BUTTON:
      return {"AXIncrementor", ""};
    case ATSPI_ROLE_PROGRESS_BAR:
    case ATSPI_ROLE_LEVEL_BAR:
      return {"AXProgressIndicator", ""};
    case ATSPI_ROLE_SPLIT_PANE:
      return {"AXSplitGroup", ""};
    case ATSPI_ROLE_SEPARATOR:
      return {"AXSplitter", ""};
    case ATSPI_ROLE_TOOL_BAR:
      return {"AXToolbar", ""};
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_FRAME:
    case ATSPI_ROLE_DOCUMENT_EMAIL:
    case ATSPI_ROLE_HTML_CONTAINER:
      return {"AXWebArea", ""};
    case ATSPI_ROLE_LANDMARK:
      return {"AXGroup", landmarkSubrole(landmark)};
    case ATSPI_ROLE_FORM:
      return {"AXGroup", "AXLandmarkMain"};
    case ATSPI_ROLE_ARTICLE:
      return {"AXGroup", "AXDocumentArticle"};
    case ATSPI_ROLE_CANVAS:
    case ATSPI_ROLE_DRAWING_AREA:
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_GROUPING:
    case ATSPI_ROLE_HEADER:
    case ATSPI_ROLE_FOOTER:
    case ATSPI_ROLE_STATUS_BAR:
    case ATSPI_ROLE_INFO_BAR:
    case ATSPI_ROLE_BLOCK_QUOTE:
    case ATSPI_ROLE_INTERNAL_FRAME:
    case ATSPI_ROLE_LAYERED_PANE:
    case ATSPI_ROLE_ROOT_PANE:
    case ATSPI_ROLE_GLASS_PANE:
    case ATSPI_ROLE_OPTION_PANE:
    case ATSPI_ROLE_EMBEDDED:
    case ATSPI_ROLE_PAGE:
      return {"AXGroup", ""};
    default:
      return {"AXUnknown", ""};
  }
}

}  // namespace platform::native
