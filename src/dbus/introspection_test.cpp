#include "dbus/introspection.h"

#include <gtest/gtest.h>

namespace qelo::dbus {
namespace {

const char* kXml = R"(<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get"><arg type="s" direction="in"/><arg type="s"/><arg type="v" direction="out"/></method>
  </interface>
  <!-- <interface name="org.x.Display"><method name="Fake"/></interface> -->
  <interface name='org.x.Display'>
    <method name="SetBrightness">
      <arg name="monitor" type="s" direction="in"/>
      <arg name="value" type="d" direction="in"/>
      <annotation name="org.x.Note" value="a &lt;b&gt;"/>
    </method>
    <method name="List"><arg type="as" direction="out"/></method>
    <method name="Reset"/>
    <property name="Brightness" type="a{sd}" access="read"/>
    <signal name="Changed"><arg type="s"/></signal>
  </interface>
  <interface name="org.x.Other"><method name="SetBrightness"><arg type="i"/></method></interface>
  <node name="child"/>
</node>)";

TEST(InterfaceMethodSignatures, ReadsInputArgumentsOfTheInterfaceOnly) {
  auto methods = interface_method_signatures(kXml, "org.x.Display");
  ASSERT_TRUE(methods.has_value());
  EXPECT_EQ(*methods, (std::map<std::string, std::string>{
                          {"SetBrightness", "sd"}, {"List", ""}, {"Reset", ""}}));
  EXPECT_EQ(interface_method_signatures(kXml, "org.freedesktop.DBus.Properties")->at("Get"), "ss");
  EXPECT_EQ(interface_method_signatures(kXml, "org.x.Other")->at("SetBrightness"), "i");
}

TEST(InterfaceMethodSignatures, AbsentInterfaceOrBrokenXmlGivesNothing) {
  EXPECT_FALSE(interface_method_signatures(kXml, "org.x.Missing").has_value());
  EXPECT_FALSE(interface_method_signatures("<node><interface name=\"a.b\"><method name=\"x", "a.b")
                   .has_value());
  EXPECT_FALSE(interface_method_signatures("", "a.b").has_value());
}

}  // namespace
}  // namespace qelo::dbus
