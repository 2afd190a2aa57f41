#include "module/export_table.h"

#include <deque>
#include <mutex>
#include <shared_mutex>

namespace binding {

namespace {

struct ExportTable {
  std::shared_mutex lock;
  std::vector<FunctionEntry> functions;
  std::vector<ClassEntry> classes;
  std::deque<std::string> class_names;  // grows only: its elements never move
};

// Created on first use and never destroyed.
ExportTable& table() {
  static ExportTable* t = new ExportTable();
  return *t;
}

constexpr napi_property_attributes kAttributes =
    static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable);

}  // namespace

PropertyRecord method(const char* name, napi_callback handler) { return {name, handler, kAttributes, false}; }
PropertyRecord constructor(napi_callback handler) { return {"constructor", handler, kAttributes, true}; }

void register_export_entry(const char* js_name, const char* native_name, napi_callback handler) {
  std::unique_lock guard(table().lock);
  table().functions.push_back({js_name, native_name, handler});
}

void register_class_entry(const char* native_type, const char* js_name, std::vector<PropertyRecord> properties) {
  std::unique_lock guard(table().lock);
  for (ClassEntry& entry : table().classes) {
    if (entry.native_type == native_type) {
      entry.js_name = js_name;
      for (auto& p : properties) entry.properties.push_back(std::move(p));
      return;
    }
  }
  table().classes.push_back({native_type, js_name, std::move(properties)});
}

const char* lasting_class_name(const std::string& js_name) {
  std::unique_lock guard(table().lock);
  for (const std::string& name : table().class_names)
    if (name == js_name) return name.c_str();
  return table().class_names.emplace_back(js_name).c_str();
}

std::vector<FunctionEntry> function_entries() {
  std::shared_lock guard(table().lock);
  return table().functions;
}

std::vector<ClassEntry> class_entries() {
  std::shared_lock guard(table().lock);
  return table().classes;
}

}  // namespace binding
