// The module's export table: the function entries in their fixed order and the class entries, filled
// before the module entry runs and read at every registration.
#pragma once

#include <node_api.h>

#include <string>
#include <vector>

namespace binding {

struct FunctionEntry {
  std::string js_name;
  std::string native_name;  // named only in the failure message of this entry
  napi_callback handler;
};

struct PropertyRecord {
  std::string name;
  napi_callback handler;
  napi_property_attributes attributes;
  bool is_constructor;
};

struct ClassEntry {
  std::string native_type;
  std::string js_name;
  std::vector<PropertyRecord> properties;
};

// A method record: writable, enumerable and configurable.
PropertyRecord method(const char* name, napi_callback handler);
// The constructor record, always named "constructor".
PropertyRecord constructor(napi_callback handler);

void register_export_entry(const char* js_name, const char* native_name, napi_callback handler);
// Appends the properties to the class entry of that native type (creating it when absent) and
// stores the JavaScript class name.
void register_class_entry(const char* native_type, const char* js_name, std::vector<PropertyRecord> properties);

// The JavaScript name of a class as text that lives as long as the process: the data the class's
// constructor is defined with, named in its refusal of a call without `new`.
const char* lasting_class_name(const std::string& js_name);

// Copies taken under the table's shared lock.
std::vector<FunctionEntry> function_entries();
std::vector<ClassEntry> class_entries();

}  // namespace binding
