/*
 * Header-only helpers that read a Scene in tests. The PrintTo overloads let gtest print points,
 * rectangles and lines in failure messages. items_of picks one alternative out of the items
 * variant with get_if, keeping paint order, and texts_of and texts_starting build on it to select
 * texts by alignment or prefix.
 */
#pragma once
// Reading a scene in tests: its items of one kind, in paint order, and its texts.
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "chart/scene.h"

namespace rivulet {

inline void PrintTo(const ScenePoint& p, std::ostream* os) {
    *os << '(' << p.x << ", " << p.y << ')';
}
inline void PrintTo(const SceneRect& r, std::ostream* os) {
    *os << '[' << r.left << ' ' << r.top << ' ' << r.right << ' ' << r.bottom << ']';
}
inline void PrintTo(const SceneLine& l, std::ostream* os) {
    *os << "line (" << l.from.x << ", " << l.from.y << ")-(" << l.to.x << ", " << l.to.y << ") rgb "
        << int(l.colour.r) << ',' << int(l.colour.g) << ',' << int(l.colour.b) << " w" << l.width;
}

template <class T>
std::vector<T> items_of(const Scene& s) {
    std::vector<T> out;
    for (const SceneItem& item : s.items)
        if (const T* t = std::get_if<T>(&item)) out.push_back(*t);
    return out;
}

inline std::vector<std::string> texts_of(const Scene& s, HAlign align) {
    std::vector<std::string> out;
    for (const SceneText& t : items_of<SceneText>(s))
        if (t.align == align) out.push_back(t.text);
    return out;
}

inline const SceneText* find_text(const Scene& s, std::string_view text) {
    for (const SceneItem& item : s.items)
        if (const SceneText* t = std::get_if<SceneText>(&item); t && t->text == text) return t;
    return nullptr;
}

// Texts beginning with `prefix`, in paint order.
inline std::vector<SceneText> texts_starting(const Scene& s, std::string_view prefix) {
    std::vector<SceneText> out;
    for (const SceneText& t : items_of<SceneText>(s))
        if (std::string_view(t.text).starts_with(prefix)) out.push_back(t);
    return out;
}

}  // namespace rivulet
