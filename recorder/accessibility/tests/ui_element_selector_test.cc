// The selector language: rewriting, the array form, evaluation and the trace.
#include "plenum/accessibility/ui_element_selector.h"

#include "toolkit_test_support.h"

namespace plenum::test {
namespace {

using S = UiElementSelector;

S eqTitle(const char* t) { return S::eq("AXTitle", t); }

TEST(UiElementSelectorTest, Rewriting) {
  struct Case {
    S input;
    S expected;
  };
  const Case cases[] = {
      {S::any({eqTitle("A"), eqTitle("B"), S::eq("AXRole", "AXButton")}),
       S::any({S::oneOf("AXTitle", {"A", "B"}), S::eq("AXRole", "AXButton")})},
      {S::all({eqTitle("A"), S::oneOf("AXTitle", {"A", "B"})}), S::oneOf("AXTitle", {"A"})},
      {S::all({eqTitle("A"), eqTitle("B")}), S::oneOf("AXTitle", {})},
      {S::all({S::all({S::exists("x"), S::exists("y")}), S::exists("z")}),
       S::all({S::exists("x"), S::exists("y"), S::exists("z")})},
      {S::any({S::exists("x")}), S::exists("x")},
      {S::negate(S::any({eqTitle("A"), eqTitle("A")})), S::negate(S::oneOf("AXTitle", {"A"}))},
      {S::descendant(3, S::all({eqTitle("A")})), S::descendant(3, eqTitle("A"))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.input.normalized(), c.expected) << c.input.debugText() << " gave " << c.input.normalized().debugText();
  }
  EXPECT_EQ(S::all({eqTitle("A")}).hash(), S::all({eqTitle("A")}).hash());
  EXPECT_NE(S::all({eqTitle("A")}), S::any({eqTitle("A")}));
}

TEST(UiElementSelectorTest, ArrayForm) {
  using A = PlainValue::Array;
  auto parse = [](PlainValue v) { return S::parse(v); };
  EXPECT_EQ(parse(A{"eq", "AXRole", "AXButton"}), S::eq("AXRole", "AXButton"));
  EXPECT_EQ(parse(A{"descendant", A{"eq", "AXRole", "AXButton"}, 3}), S::descendant(3, S::eq("AXRole", "AXButton")));
  EXPECT_EQ(parse(A{"and"}), S::all({}));
  EXPECT_EQ(parse(A{"or", A{"exists", "AXTitle"}, A{"i18n", "AXTitle", "Hi {{name}}"}}),
            S::any({S::exists("AXTitle"), S::i18nTemplate("AXTitle", "Hi {{name}}")}));
  EXPECT_EQ(parse(A{"oneOf", "AXTitle", A{"a", 1, "b"}}), S::oneOf("AXTitle", {"a", "b"}));
  EXPECT_EQ(parse(A{"not", A{"inArray", "AXDOMClassList", "x"}, "ignored"}), S::negate(S::inArray("AXDOMClassList", "x")));

  // Nothing that cannot be used turns into "match everything".
  const PlainValue rejected[] = {A{"regex", "AXTitle", ".*"}, A{"urlcontains", "AXURL", "x"}, A{"EQ", "AXRole", "x"},
                                 A{}, A{1, 2}, A{"eq", "AXRole"}, A{"descendant", A{"exists", "x"}, 1.5},
                                 A{"and", A{"exists", "x"}, A{"bogus"}}, PlainValue("eq")};
  for (const auto& value : rejected) {
    std::string problem;
    EXPECT_FALSE(S::parse(value, &problem));
    EXPECT_FALSE(problem.empty());
  }
}

TEST(UiElementSelectorTest, Evaluation) {
  Toolkit t;
  t.load(kMeetingScene);
  auto mute = t.element(101, "mute");
  auto window = t.element(101, "window");
  auto alice = t.element(101, "alice");
  auto app = t.app(101);
  struct Case {
    const char* what;
    std::shared_ptr<AXUIWrapper> element;
    S selector;
    bool expected;
  };
  const Case cases[] = {
      {"empty and", mute, S::all({}), true},
      {"empty or", mute, S::any({}), false},
      {"not of empty and", mute, S::negate(S::all({})), false},
      {"eq", mute, S::eq("AXRole", "AXButton"), true},
      {"contains", window, S::contains("AXTitle", "Meet"), true},
      {"contains is case-sensitive", window, S::contains("AXTitle", "meet"), false},
      {"icontains", window, S::icontains("AXTitle", "ZOOM MEET"), true},
      {"regex", window, S::regex("AXTitle", "^Zoom M.+g$"), true},
      {"oneOf", mute, S::oneOf("AXTitle", {"Unmute", "Mute"}), true},
      {"exists", mute, S::exists("AXTitle"), true},
      {"missing attribute", mute, S::exists("AXHelp"), false},
      {"parent", alice, S::parent(S::eq("AXDescription", "Participants")), true},
      {"no parent", app, S::parent(S::all({})), false},
      {"child", window, S::child(S::eq("AXTitle", "Mute")), true},
      {"descendant 0", window, S::descendant(0, S::all({})), false},
      {"descendant 1 sees children", window, S::descendant(1, S::eq("AXTitle", "Mute")), true},
      {"descendant 1 not grandchildren", window, S::descendant(1, S::eq("AXTitle", "Alice")), false},
      {"descendant 2", window, S::descendant(2, S::eq("AXTitle", "Alice")), true},
      {"negative depth is bounded, not endless", app, S::descendant(-1, S::eq("AXTitle", "Bob")), true},
      {"sibling includes itself", alice, S::sibling(S::eq("AXTitle", "Alice")), true},
      {"sibling", alice, S::sibling(S::eq("AXTitle", "Bob")), true},
      {"sibling without parent", app, S::sibling(S::all({})), false},
      {"template", window, S::i18nTemplate("AXTitle", "Zoom {{what}}"), true},
      {"template text is literal", window, S::i18nTemplate("AXTitle", "Zoom.Meeting"), false},
      {"unusable pattern matches nothing", window, S::regex("AXTitle", "(("), false},
      {"not of unusable pattern", window, S::negate(S::regex("AXTitle", "((")), true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.selector.matches(*c.element), c.expected) << c.what;
  EXPECT_EQ(S::i18nTemplate("AXTitle", "Meeting {{n}}").debugText(), "i18nTemplate(AXTitle, \"Meeting {{n}}\")");
  auto warnings = t.logged("UiElementSelector");
  ASSERT_EQ(warnings.size(), 2u) << "once per unusable selector";
}

TEST(UiElementSelectorTest, OneBatchReadPerElementAndEvaluation) {
  Toolkit t;
  t.load(kMeetingScene);
  auto mute = t.element(101, "mute");
  std::int64_t before = t.calls();
  S selector = S::all({S::eq("AXRole", "AXButton"), S::any({S::contains("AXTitle", "Mu"), S::exists("AXHelp")}),
                       S::negate(S::eq("AXDescription", "x"))});
  EXPECT_TRUE(selector.matches(*mute));
  EXPECT_EQ(t.calls() - before, 1);
}

TEST(UiElementSelectorTest, TraceLines) {
  Toolkit t;
  t.load(kMeetingScene);
  t.toolkit->setSelectorLogging(true);
  EXPECT_TRUE(S::eq("AXRole", "AXButton").matches(*t.element(101, "mute")));
  EXPECT_FALSE(S::parent(S::all({})).matches(*t.app(101)));
  auto lines = t.printedLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[SELECTOR] [\u2713 MATCH] eq(AXRole, \"AXButton\") | attr=AXButton | element role: AXButton");
  EXPECT_EQ(lines.back(), "[SELECTOR] [\u2717 NO MATCH] parent(and([])) | no parent | element role: AXApplication");
  // The window's three children, tested before the line of the search.
  EXPECT_FALSE(S::descendant(1, S::eq("AXTitle", "Leave")).matches(*t.element(101, "window")));
  EXPECT_EQ(t.printedLines().back(),
            "[SELECTOR] [\u2717 NO MATCH] descendant(eq(AXTitle, \"Leave\"), 1) | depth=1, children=3 | "
            "element role: AXWindow");
}

TEST(UiElementSelectorTest, TestModeSeesThroughStandardWindowGroups) {
  auto scene = R"({"applications": [{"pid": 7, "name": "x"}],
    "accessibility": {"applications": [{"pid": 7, "children": [
      {"id": "w", "role": "AXWindow", "children": [
        {"id": "g", "role": "AXGroup", "attributes": {"AXRoleDescription": "standard window"}, "children": [
          {"id": "b", "role": "AXButton"}]}]}]}]}})";
  Toolkit plain;
  plain.load(scene);
  Toolkit testMode({.testMode = true});
  testMode.load(scene);
  auto selector = S::child(S::eq("AXRole", "AXButton"));
  EXPECT_FALSE(selector.matches(*plain.element(7, "w")));
  EXPECT_TRUE(selector.matches(*testMode.element(7, "w")));
}

}  // namespace
}  // namespace plenum::test
