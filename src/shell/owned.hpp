#pragma once
// Owning pointers for GLib, GObject and WebKit references: each reference is released exactly once,
// on every path out of its owner's scope.

#include <glib-object.h>

#include <memory>

namespace korvanta::shell {

template <auto Release>
struct Releaser {
  template <class T>
  void operator()(T* object) const {
    Release(object);
  }
};

// A list that owns a reference to each of its objects.
inline void free_object_list(GList* list) { g_list_free_full(list, g_object_unref); }

template <class T>
using GObjectPtr = std::unique_ptr<T, Releaser<g_object_unref>>;
using ObjectListPtr = std::unique_ptr<GList, Releaser<free_object_list>>;
using BytesPtr = std::unique_ptr<GBytes, Releaser<g_bytes_unref>>;
using ErrorPtr = std::unique_ptr<GError, Releaser<g_error_free>>;
using TextPtr = std::unique_ptr<gchar, Releaser<g_free>>;

// Takes over a reference the caller was given (a "transfer full" result).
template <class T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

// Takes a reference of our own to an object someone else owns.
template <class T>
GObjectPtr<T> add_ref(T* object) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

}  // namespace korvanta::shell
