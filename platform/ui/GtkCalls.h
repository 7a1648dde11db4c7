#pragma once
// The few GTK and GObject functions the dialog layer calls directly, where
// wxWidgets offers no way: the save dialog's file-type notification and its
// name box, the file dialogs' names that are not UTF-8, the file filters'
// patterns, the list box without selection, the default button's look, the
// "window is on screen" notification, the program's icon, sending a hidden
// window's change to the display at once, and the room an edit leaves its
// text. Declared here with plain pointer types; they are resolved from the
// GTK 3 libraries the toolkit already loads. Nothing else may include GTK's
// own headers next to this one.

#include <cstddef>

extern "C" {

using GCallback = void (*)();
using GClosureNotify = void (*)(void* data, void* closure);

unsigned long g_signal_connect_data(void* instance, const char* detailedSignal, GCallback handler, void* data,
                                    GClosureNotify destroyData, int connectFlags);
void g_free(void* memory);
void g_object_unref(void* object);

// GtkFileChooser: the text of the name entry of a save dialog (UTF-8,
// released with g_free), and its replacement.
char* gtk_file_chooser_get_current_name(void* chooser);
void gtk_file_chooser_set_current_name(void* chooser, const char* name);
// GtkFileChooser: the chosen file and the folder shown, as the file
// system's bytes (released with g_free), and the folder to show.
char* gtk_file_chooser_get_filename(void* chooser);
char* gtk_file_chooser_get_current_folder(void* chooser);
int gtk_file_chooser_set_current_folder(void* chooser, const char* folder);

// GtkFileChooser: its filters in the order they were added (a list the
// caller frees with g_slist_free), and one more pattern for a filter.
// (GLib's own name for the list cell, as the toolkit's headers name it.)
typedef struct _GSList GSList;
struct _GSList {
    void* data;
    GSList* next;
};
GSList* gtk_file_chooser_list_filters(void* chooser);
void g_slist_free(GSList* list);
void gtk_file_filter_add_pattern(void* filter, const char* pattern);

// GtkWindow / GtkWidget: the widget with the keyboard focus in a window, and
// whether a widget lies inside another.
void* gtk_window_get_focus(void* window);
int gtk_widget_is_ancestor(void* widget, void* ancestor);
// Gives the widget the focus (a combo box hands it to its inner button), or
// moves the focus into the widget's first focusable part.
void gtk_widget_grab_focus(void* widget);
int gtk_widget_child_focus(void* widget, int direction);

// GtkStyleContext: the style classes of a widget, which the theme draws by.
void* gtk_widget_get_style_context(void* widget);
void gtk_style_context_add_class(void* context, const char* className);
int gtk_style_context_has_class(void* context, const char* className);

// GtkDialog: the button that gives a response.
void* gtk_dialog_get_widget_for_response(void* dialog, int responseId);

// GtkComboBox: whether its button follows the list's emptiness or stays on.
void gtk_combo_box_set_button_sensitivity(void* comboBox, int sensitivity);

// GtkTreeView / GtkTreeSelection (what a list box is made of).
void* gtk_tree_view_get_selection(void* treeView);
void gtk_tree_selection_set_mode(void* selection, int mode);

// GdkPixbufLoader: an image decoded from bytes in memory (errors are not
// asked for: a null pixbuf says that the bytes were no image).
void* gdk_pixbuf_loader_new();
int gdk_pixbuf_loader_write(void* loader, const unsigned char* bytes, std::size_t count, void** error);
int gdk_pixbuf_loader_close(void* loader, void** error);
void* gdk_pixbuf_loader_get_pixbuf(void* loader);

// The icon of every window that has none of its own (GdkPixbuf).
void gtk_window_set_default_icon(void* pixbuf);

// GtkStyleContext: the padding and border of a widget's box in its present
// state, which lie between its edge and what it draws inside.
struct GtkBorder {
    short left;
    short right;
    short top;
    short bottom;
};
int gtk_style_context_get_state(void* context);
void gtk_style_context_get_padding(void* context, int state, GtkBorder* padding);
void gtk_style_context_get_border(void* context, int state, GtkBorder* border);

// Sends what is queued for the display (GdkDisplay) to it now.
void* gtk_widget_get_display(void* widget);
void gdk_display_flush(void* display);

} // extern "C"

namespace ui::gtk {

inline constexpr int kSelectionNone = 0; // GTK_SELECTION_NONE
inline constexpr int kDirectionTabForward = 0; // GTK_DIR_TAB_FORWARD
inline constexpr int kSensitivityOn = 1;       // GTK_SENSITIVITY_ON
inline constexpr int kResponseAccept = -3;     // GTK_RESPONSE_ACCEPT
inline constexpr int kResponseCancel = -6;     // GTK_RESPONSE_CANCEL
inline constexpr int kResponseOk = -5;         // GTK_RESPONSE_OK
// The desktop's mark of the button that does a dialog's default action.
inline constexpr const char* kDefaultActionClass = "suggested-action";

inline void KeepComboButtonSensitive(void* comboBox) { gtk_combo_box_set_button_sensitivity(comboBox, kSensitivityOn); }

// Gives the button of a dialog's default action the desktop's mark for it.
inline void MarkDefaultAction(void* button)
{
    if (button != nullptr) {
        gtk_style_context_add_class(gtk_widget_get_style_context(button), kDefaultActionClass);
    }
}

inline bool HasDefaultActionMark(void* button)
{
    return button != nullptr && gtk_style_context_has_class(gtk_widget_get_style_context(button), kDefaultActionClass) != 0;
}

// A list whose lines cannot be selected.
inline void SetTreeViewSelectionNone(void* treeView)
{
    if (treeView != nullptr) {
        gtk_tree_selection_set_mode(gtk_tree_view_get_selection(treeView), kSelectionNone);
    }
}


// True when the focus widget is the control's widget or lies inside it (a
// combo box keeps the focus on its inner button).
inline bool HoldsFocus(void* controlWidget, void* focusWidget)
{
    return focusWidget != nullptr &&
           (focusWidget == controlWidget || gtk_widget_is_ancestor(focusWidget, controlWidget) != 0);
}

// Puts the keyboard focus on a control. A drop-down list takes it on its
// inner button and a list inside its scrolled frame, which the toolkit's own
// SetFocus does not reach.
inline void FocusControl(void* controlWidget, void* window)
{
    gtk_widget_grab_focus(controlWidget);
    if (!HoldsFocus(controlWidget, gtk_window_get_focus(window))) {
        gtk_widget_child_focus(controlWidget, kDirectionTabForward);
    }
}

// The width of a widget's box minus its padding and border on the left
// and right: the room its content has.
inline int ContentWidth(void* widget, int boxWidth)
{
    void* context = gtk_widget_get_style_context(widget);
    const int state = gtk_style_context_get_state(context);
    GtkBorder padding{};
    GtkBorder border{};
    gtk_style_context_get_padding(context, state, &padding);
    gtk_style_context_get_border(context, state, &border);
    return boxWidth - padding.left - padding.right - border.left - border.right;
}

} // namespace ui::gtk
