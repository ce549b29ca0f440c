#pragma once
// Names of the accessibility vocabulary: attributes, roles, subroles, actions
// and notifications, as the product's code spells them.

#include <string_view>

namespace platform::ax {

// Attributes.
inline constexpr std::string_view kRole = "AXRole";
inline constexpr std::string_view kSubrole = "AXSubrole";
inline constexpr std::string_view kRoleDescription = "AXRoleDescription";
inline constexpr std::string_view kTitle = "AXTitle";
inline constexpr std::string_view kValue = "AXValue";
inline constexpr std::string_view kDescription = "AXDescription";
inline constexpr std::string_view kLabelValue = "AXLabelValue";
inline constexpr std::string_view kPlaceholderValue = "AXPlaceholderValue";
inline constexpr std::string_view kIdentifier = "AXIdentifier";
inline constexpr std::string_view kHelp = "AXHelp";
inline constexpr std::string_view kFocused = "AXFocused";
inline constexpr std::string_view kEnabled = "AXEnabled";
inline constexpr std::string_view kSelected = "AXSelected";
inline constexpr std::string_view kMinimized = "AXMinimized";
inline constexpr std::string_view kMain = "AXMain";
inline constexpr std::string_view kFrontmost = "AXFrontmost";
inline constexpr std::string_view kSelectedText = "AXSelectedText";
inline constexpr std::string_view kSelectedTextRange = "AXSelectedTextRange";
inline constexpr std::string_view kNumberOfCharacters = "AXNumberOfCharacters";
inline constexpr std::string_view kVisibleCharacterRange = "AXVisibleCharacterRange";
inline constexpr std::string_view kInsertionPointLineNumber = "AXInsertionPointLineNumber";
inline constexpr std::string_view kChildren = "AXChildren";
inline constexpr std::string_view kParent = "AXParent";
inline constexpr std::string_view kWindow = "AXWindow";
inline constexpr std::string_view kTopLevelUIElement = "AXTopLevelUIElement";
inline constexpr std::string_view kWindows = "AXWindows";
inline constexpr std::string_view kMainWindow = "AXMainWindow";
inline constexpr std::string_view kFocusedWindow = "AXFocusedWindow";
inline constexpr std::string_view kFocusedUIElement = "AXFocusedUIElement";
inline constexpr std::string_view kFocusedApplication = "AXFocusedApplication";
inline constexpr std::string_view kPosition = "AXPosition";
inline constexpr std::string_view kSize = "AXSize";
inline constexpr std::string_view kFrame = "AXFrame";
inline constexpr std::string_view kURL = "AXURL";
inline constexpr std::string_view kDocument = "AXDocument";
inline constexpr std::string_view kContents = "AXContents";
inline constexpr std::string_view kCustomContent = "AXCustomContent";
inline constexpr std::string_view kWindowNumber = "AXWindowNumber";

// Roles.
inline constexpr std::string_view kApplicationRole = "AXApplication";
inline constexpr std::string_view kSystemWideRole = "AXSystemWide";
inline constexpr std::string_view kWindowRole = "AXWindow";
inline constexpr std::string_view kTextFieldRole = "AXTextField";
inline constexpr std::string_view kTextAreaRole = "AXTextArea";
inline constexpr std::string_view kStaticTextRole = "AXStaticText";
inline constexpr std::string_view kButtonRole = "AXButton";
inline constexpr std::string_view kGroupRole = "AXGroup";
inline constexpr std::string_view kScrollAreaRole = "AXScrollArea";
inline constexpr std::string_view kWebAreaRole = "AXWebArea";
inline constexpr std::string_view kMenuBarRole = "AXMenuBar";
inline constexpr std::string_view kUnknownRole = "AXUnknown";

// Subroles.
inline constexpr std::string_view kSecureTextFieldSubrole = "AXSecureTextField";
inline constexpr std::string_view kStandardWindowSubrole = "AXStandardWindow";
inline constexpr std::string_view kDialogSubrole = "AXDialog";

// Actions.
inline constexpr std::string_view kPressAction = "AXPress";
inline constexpr std::string_view kRaiseAction = "AXRaise";
inline constexpr std::string_view kShowMenuAction = "AXShowMenu";
inline constexpr std::string_view kIncrementAction = "AXIncrement";
inline constexpr std::string_view kDecrementAction = "AXDecrement";
inline constexpr std::string_view kConfirmAction = "AXConfirm";
inline constexpr std::string_view kCancelAction = "AXCancel";
// Scrolls the element into view within the panels that clip it.
inline constexpr std::string_view kScrollToVisibleAction = "AXScrollToVisible";

// Notifications.
inline constexpr std::string_view kFocusedUIElementChanged = "AXFocusedUIElementChanged";
inline constexpr std::string_view kFocusedWindowChanged = "AXFocusedWindowChanged";
inline constexpr std::string_view kMainWindowChanged = "AXMainWindowChanged";
inline constexpr std::string_view kValueChanged = "AXValueChanged";
inline constexpr std::string_view kTitleChanged = "AXTitleChanged";
inline constexpr std::string_view kSelectedTextChanged = "AXSelectedTextChanged";
inline constexpr std::string_view kSelectedChildrenChanged = "AXSelectedChildrenChanged";
inline constexpr std::string_view kUIElementDestroyed = "AXUIElementDestroyed";
inline constexpr std::string_view kWindowCreated = "AXWindowCreated";
inline constexpr std::string_view kWindowMiniaturized = "AXWindowMiniaturized";
inline constexpr std::string_view kWindowDeminiaturized = "AXWindowDeminiaturized";
inline constexpr std::string_view kWindowMoved = "AXWindowMoved";
inline constexpr std::string_view kWindowResized = "AXWindowResized";
inline constexpr std::string_view kCreated = "AXCreated";

}  // namespace platform::ax
