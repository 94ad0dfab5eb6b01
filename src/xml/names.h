// The constant names of the tree's elements and attributes, shared by the node factory and
// the writer. Every element of the tree points at these arrays instead of holding a copy,
// so the writer can tell what an element is by the address of its name.
#pragma once

namespace xml::names {

inline constexpr char root[] = "xml";
inline constexpr char game[] = "game";
inline constexpr char sub[] = "sub";
inline constexpr char string[] = "string";
inline constexpr char id[] = "id";

// The values the extractor writes itself: the root's game, the codes table's id.
inline constexpr char game_name[] = "Vesk";
inline constexpr char codes_table[] = "codes";

// The id of a string element, made by the factory from the entry's integer id: its value
// holds only digits and a minus sign, so the writer copies it as it is, without escaping it
// or looking for a quotation mark in it. A sub element's id is a directory name, which may
// hold any byte, and carries `id` instead.
inline constexpr char numeric_id[] = "id";

}  // namespace xml::names
