#include "service_contract.h"

#include <gtest/gtest.h>

namespace qelo::standin {
namespace {

const MethodSpec* method_of(const Contract& c, const std::string& key, const std::string& member) {
  auto found = c.targets(key);
  if (found.empty()) return nullptr;
  for (const auto& i : found[0]->interfaces)
    if (const MethodSpec* m = i.method(member)) return m;
  return nullptr;
}

TEST(StandinContract, ControlCentrePagesDifferPerGeneration) {
  Contract k31 = make_contract(desktop::make_generation("31"));
  Contract k36 = make_contract(desktop::make_generation("36"));
  ASSERT_NE(method_of(k31, "CTR_CENTER", "ShowModule"), nullptr);
  EXPECT_EQ(method_of(k31, "CTR_CENTER", "ShowPage")->in, "ss");
  EXPECT_EQ(method_of(k36, "CTR_CENTER", "ShowModule"), nullptr);
  EXPECT_EQ(method_of(k36, "CTR_CENTER", "ShowPage")->in, "s");
  // "31.34" is K31 throughout.
  EXPECT_EQ(
      method_of(make_contract(desktop::make_generation("31.34")), "CTR_CENTER", "ShowPage")->in,
      "ss");
}

TEST(StandinContract, OwnsTheTableTheLaunchersAndTheControlName) {
  Contract k31 = make_contract(desktop::make_generation("31"));
  Contract k34 = make_contract(desktop::make_generation("34"));
  // K31's start manager is the second launcher: one object, not two.
  EXPECT_EQ(k31.bus_names(Bus::Session).size(), 13u + 2u + 1u);
  EXPECT_EQ(k34.bus_names(Bus::Session).size(), 13u + 3u + 1u);
  EXPECT_EQ(k34.bus_names(Bus::System), std::vector<std::string>{"com.tarvik.system.Power"});
  EXPECT_EQ(method_of(k31, "START_MANAGER", "Launch")->in, "s");
  EXPECT_EQ(method_of(k34, "START_MANAGER", "Launch"), nullptr);
  EXPECT_EQ(k34.targets("org.gnome.SessionManager").size(), 1u);
  EXPECT_EQ(k34.targets("*").size(), k34.objects.size());
  EXPECT_TRUE(k34.targets("NOBODY").empty());
}

TEST(StandinContract, FindsObjectsByDestinationAndPath) {
  Contract c = make_contract(desktop::make_generation("34"));
  EXPECT_EQ(c.find(Bus::Session, "org.tarvik.wex.Display1", "/org/tarvik/wex/Display1")->key,
            "DISPLAY");
  EXPECT_EQ(c.find(Bus::Session, ":1.7", "/org/tarvik/wex/Display1")->key, "DISPLAY");
  EXPECT_EQ(c.find(Bus::Session, "com.tarvik.wm", "/org/tarvik/wex/Display1"), nullptr);
  EXPECT_EQ(c.find(Bus::Session, "com.tarvik.system.Power", "/com/tarvik/system/Power"), nullptr);
  EXPECT_EQ(c.find(Bus::System, "com.tarvik.system.Power", "/com/tarvik/system/Power")->key,
            "POWER");
}

TEST(StandinContract, IntrospectionListsInterfacesAndChildren) {
  Contract c = make_contract(desktop::make_generation("34"));
  std::string display =
      introspection_xml(c, Bus::Session, "org.tarvik.wex.Display1", "/org/tarvik/wex/Display1");
  EXPECT_NE(display.find("<method name=\"SwitchMode\">\n"
                         "      <arg name=\"arg0\" type=\"i\" direction=\"in\"/>\n"
                         "      <arg name=\"arg1\" type=\"s\" direction=\"in\"/>\n"),
            std::string::npos);
  EXPECT_NE(display.find("<property name=\"Brightness\" type=\"a{sd}\" access=\"read\"/>"),
            std::string::npos);
  std::string parent = introspection_xml(c, Bus::Session, "org.tarvik.wex.Display1", "/org/tarvik");
  EXPECT_NE(parent.find("<node name=\"wex\"/>"), std::string::npos);
  EXPECT_EQ(parent.find("<interface name=\"org.tarvik.wex.Display1\">"), std::string::npos);
  // The calendar lives at "/": its own interface, and no other service's children.
  std::string calendar = introspection_xml(c, Bus::Session, "com.tarvik.Calendar", "/");
  EXPECT_NE(calendar.find("<interface name=\"com.tarvik.ExportedInterface\">"), std::string::npos);
  EXPECT_EQ(calendar.find("<node name="), std::string::npos);
}

}  // namespace
}  // namespace qelo::standin
