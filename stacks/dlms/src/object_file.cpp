/*
 * Stores a list of meter objects as XML and reads it back. WriteObject and ReadObject have to
 * agree on element names, and attribute values travel as hex of their DLMS encoding, which
 * preserves their types.
 */
#include <boost/property_tree/xml_parser.hpp>

#include "quorin/dlms/objects.hpp"

namespace quorin::dlms {
namespace {

namespace pt = boost::property_tree;

Object ReadObject(const pt::ptree& node) {
  // An absent element or a malformed name throws, which makes LoadObjects give up the whole file
  // and not just this object.
  Object object{node.get<std::uint16_t>("Class"), ParseLogicalName(node.get<std::string>("LN")).value(),
                node.get<std::uint16_t>("SN"), node.get<int>("Version"), node.get<std::string>("Description")};
  for (const auto& [key, child] : node) {
    if (key == "Unreadable") object.unreadable.insert(child.get_value<int>());
    if (key == "Attribute") object.Update(child.get<int>("<xmlattr>.Index"), DecodeValue(FromHex(child.data())));
  }
  return object;
}

void WriteObject(pt::ptree& node, const Object& object) {
  node.put("Class", object.class_id);
  node.put("LN", ToText(object.name));
  node.put("SN", object.short_name);
  node.put("Version", object.version);
  node.put("Description", object.description);
  // put would replace the element of the same name, so add is used wherever one can occur several
  // times.
  for (const int attribute : object.unreadable) node.add("Unreadable", attribute);
  for (const auto& [attribute, value] : object.values) {
    ByteWriter encoded;
    WriteValue(encoded, value);
    node.add("Attribute", ToHex(encoded.bytes())).put("<xmlattr>.Index", attribute);
  }
}

}  // namespace

std::optional<Objects> LoadObjects(const std::string& path) {
  try {
    pt::ptree root;
    // Each child of the root is read as an object whatever its name, so a comment kept in the tree
    // would make loading fail.
    pt::read_xml(path, root, pt::xml_parser::trim_whitespace | pt::xml_parser::no_comments);
    Objects objects;
    for (const auto& entry : root.get_child("Objects")) objects.push_back(ReadObject(entry.second));
    return objects;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool SaveObjects(const std::string& path, const Objects& objects) {
  pt::ptree root;
  pt::ptree& list = root.add_child("Objects", {});
  for (const Object& object : objects) WriteObject(list.add_child("Object", {}), object);
  try {
    pt::write_xml(path, root, std::locale(), pt::xml_writer_make_settings<std::string>(' ', 2));
    // Only writing the file is covered by the try block; an exception while the tree is being
    // built goes to the caller.
    return true;
  } catch (const pt::ptree_error&) {
    return false;
  }
}

}  // namespace quorin::dlms
