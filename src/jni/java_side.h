// The classes of the plug-in's Java side that the library calls or serves, by their JNI names.
#pragma once

namespace lmx::java_side {

// The package of the start-up class, which messages 2002 and 2003 complete with its name.
constexpr char kPluginPackage[] = "orvane/plugin/";
constexpr char kJavaRunTime[] = "orvane/plugin/JavaRunTime";
constexpr char kWVexilUtil[] = "orvane/plugin/WVexilUtil";
constexpr char kUIFactory[] = "com/orvane/deploy/ui/UIFactory";
constexpr char kLinkMouseListener[] = "com/orvane/deploy/util/LinkMouseListener";

}  // namespace lmx::java_side
