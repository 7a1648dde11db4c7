#pragma once
// The few GTK and GObject functions the dialog layer calls directly, where
// wxWidgets offers no way: the save dialog's file-type notification and its
// name box, the list box without selection, and the "window is on screen"
// notification. Declared here with plain pointer types; they are resolved
// from the GTK 3 libraries the toolkit already loads. Nothing else may
// include GTK's own headers next to this one.

extern "C" {

using GCallback = void (*)();
using GClosureNotify = void (*)(void* data, void* closure);

unsigned long g_signal_connect_data(void* instance, const char* detailedSignal, GCallback handler, void* data,
                                    GClosureNotify destroyData, int connectFlags);
void g_free(void* memory);

// GtkFileChooser: the text of the name entry of a save dialog (UTF-8,
// released with g_free), and its replacement.
char* gtk_file_chooser_get_current_name(void* chooser);
void gtk_file_chooser_set_current_name(void* chooser, const char* name);

// GtkTreeView / GtkTreeSelection (what a list box is made of).
void* gtk_tree_view_get_selection(void* treeView);
void gtk_tree_selection_set_mode(void* selection, int mode);

} // extern "C"

namespace ui::gtk {

inline constexpr int kSelectionNone = 0; // GTK_SELECTION_NONE

// A list whose lines cannot be selected.
inline void SetTreeViewSelectionNone(void* treeView)
{
    if (treeView != nullptr) {
        gtk_tree_selection_set_mode(gtk_tree_view_get_selection(treeView), kSelectionNone);
    }
}

} // namespace ui::gtk
