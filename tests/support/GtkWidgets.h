#pragma once
// What the desktop's dialogs show, read from GTK's own widgets: the names in
// a file dialog's list, so that a test sees what its filter lets through, a
// window found by its title, and the geometry and text layout of a shown
// control. User-interface thread only (run them with test::OnUi).

#include <algorithm>
#include <string>
#include <vector>

#include <wx/window.h>

#include "GtkCalls.h"

extern "C" {
using GType = unsigned long;
struct KelvoGtkTreeIter {
    int stamp;
    void* userData;
    void* userData2;
    void* userData3;
};
void gtk_container_forall(void* container, void (*callback)(void* widget, void* data), void* data);
GType gtk_container_get_type();
GType gtk_tree_view_get_type();
int g_type_check_instance_is_a(void* instance, GType type);
const char* gtk_buildable_get_name(void* buildable);
void* gtk_tree_view_get_model(void* treeView);
int gtk_tree_model_get_iter_first(void* model, KelvoGtkTreeIter* iter);
int gtk_tree_model_iter_next(void* model, KelvoGtkTreeIter* iter);
void gtk_tree_model_get(void* model, KelvoGtkTreeIter* iter, ...);
int gtk_tree_model_get_n_columns(void* model);
GType gtk_tree_model_get_column_type(void* model, int column);
const char* g_type_name(GType type);
char* g_file_get_basename(void* file);
struct KelvoGList {
    void* data;
    KelvoGList* next;
    KelvoGList* prev;
};
KelvoGList* gtk_window_list_toplevels();
void g_list_free(KelvoGList* list);
const char* gtk_window_get_title(void* window);
struct EntryTextArea {
    int x, y, width, height;
};
void gtk_entry_get_text_area(void* entry, EntryTextArea* area);
void* gtk_entry_get_layout(void* entry);
void* gtk_label_get_layout(void* label);
int gtk_widget_get_allocated_width(void* widget);
int gtk_widget_get_mapped(void* widget);
void pango_layout_get_pixel_size(void* layout, int* width, int* height);
}

namespace test {

namespace detail {

// The chooser's list of the current folder's files (its builder name).
inline void* FindFileList(void* widget)
{
    if (g_type_check_instance_is_a(widget, gtk_tree_view_get_type()) != 0) {
        const char* name = gtk_buildable_get_name(widget);
        if (name != nullptr && std::string(name) == "browse_files_tree_view") {
            return widget;
        }
    }
    if (g_type_check_instance_is_a(widget, gtk_container_get_type()) == 0) {
        return nullptr;
    }
    struct Search {
        void* found = nullptr;
    } search;
    gtk_container_forall(
        widget,
        [](void* child, void* data) {
            auto* s = static_cast<Search*>(data);
            if (s->found == nullptr) {
                s->found = FindFileList(child);
            }
        },
        &search);
    return search.found;
}

} // namespace detail

// The names the open file dialog lists now, sorted; empty while it has no
// list yet.
inline std::vector<std::string> ListedFileNames(wxWindow& fileDialog)
{
    std::vector<std::string> names;
    void* list = detail::FindFileList(fileDialog.GetHandle());
    void* model = list ? gtk_tree_view_get_model(list) : nullptr;
    if (model == nullptr) {
        return names;
    }
    // The column that holds each row's file (a GFile).
    int fileColumn = 0;
    while (fileColumn < gtk_tree_model_get_n_columns(model) &&
           std::string(g_type_name(gtk_tree_model_get_column_type(model, fileColumn))) != "GFile") {
        ++fileColumn;
    }
    if (fileColumn == gtk_tree_model_get_n_columns(model)) {
        return names;
    }
    KelvoGtkTreeIter iter{};
    for (bool more = gtk_tree_model_get_iter_first(model, &iter) != 0; more;
         more = gtk_tree_model_iter_next(model, &iter) != 0) {
        void* file = nullptr;
        gtk_tree_model_get(model, &iter, fileColumn, &file, -1);
        if (file == nullptr) {
            continue;
        }
        if (char* base = g_file_get_basename(file)) {
            names.emplace_back(base);
            g_free(base);
        }
        g_object_unref(file);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The GTK window with this title among the process's own; null when none.
inline void* ToplevelTitled(const std::string& title)
{
    void* found = nullptr;
    KelvoGList* windows = gtk_window_list_toplevels();
    for (KelvoGList* at = windows; at != nullptr && found == nullptr; at = at->next) {
        const char* windowTitle = gtk_window_get_title(at->data);
        if (windowTitle != nullptr && title == windowTitle) {
            found = at->data;
        }
    }
    g_list_free(windows);
    return found;
}

} // namespace test
