/*
 * Builds the window's menu bar and gives its items their callbacks, which share one MenuContext
 * that the window owns. The editing and reload items look up the current view at the moment they
 * are activated, so the same bar keeps working when the view is let go and a new one made.
 * Shortcuts come in two sorts: those bound to the window's accelerator group run the item's
 * callback, while the editing keys are merely displayed.
 */
#include <string>

#include "platform/linux/shell/shell_parts.hpp"

namespace nodvane::platform::gtk_shell {
namespace {

// Handed to the callbacks as a bare pointer. It owns none of what it points to, so `current` and
// `definition` must stay valid as long as the window can call back.
struct MenuContext {
  GtkWindow* window;
  // Points to the holder of the view, not to the view itself, so a replaced view is seen at the
  // next activation.
  const CurrentView* current;
  const ShellDefinition* definition;
  bool full_screen = false;
};

// Returns the submenu rather than the title item, since that is what add_item and add_separator
// append to.
GtkWidget* add_menu(GtkWidget* bar, const char* title) {
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(title);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
  return menu;
}

using Action = void (*)(GtkMenuItem*, MenuContext*);

// Returns the item so that the caller can pass it on to bind or show_shortcut. G_CALLBACK drops
// the type of `on_activate`; the Action parameter is what makes the compiler check its signature.
GtkWidget* add_item(GtkWidget* menu, const char* label, Action on_activate, MenuContext* context) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  g_signal_connect(item, "activate", G_CALLBACK(on_activate), context);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

// A shortcut the window itself acts on.
void bind(GtkWidget* item, GtkAccelGroup* accelerators, guint key, GdkModifierType modifiers) {
  // The key emits the same signal as a click, so both run one callback.
  gtk_widget_add_accelerator(item, "activate", accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
}

// A shortcut that the web view already handles on its own (editing keys): shown in the menu but
// not bound, so that the page keeps receiving those keys.
void show_shortcut(GtkWidget* item, guint key, GdkModifierType modifiers) {
  // The cast relies on the item's child being the GtkAccelLabel that
  // gtk_menu_item_new_with_mnemonic creates.
  gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), key, modifiers);
}

void add_separator(GtkWidget* menu) {
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
}

void show_about(GtkMenuItem*, MenuContext* context) {
  const ShellDefinition& definition = *context->definition;
  GdkPixbuf* logo = application_logo();
  gtk_show_about_dialog(context->window, "program-name", definition.product_name.c_str(), "version",
                        definition.version.c_str(), "comments", definition.description.c_str(),
                        "logo", logo, nullptr);
  // The dialog holds its own reference to the picture, so the one obtained here is given back.
  if (logo != nullptr) {
    g_object_unref(logo);
  }
}

void quit(GtkMenuItem*, MenuContext*) {
  quit_shell();
}

// Asks for the close as the title bar's button would, so a delete-event handler still has its say.
void close_window(GtkMenuItem*, MenuContext* context) {
  gtk_window_close(context->window);
}

// While the page is let go (the window minimised) there is nothing to edit or reload.
void edit(const CurrentView* current, const char* command) {
  if (current->view != nullptr) {
    webkit_web_view_execute_editing_command(current->view, command);
  }
}
void undo(GtkMenuItem*, MenuContext* context) {
  edit(context->current, WEBKIT_EDITING_COMMAND_UNDO);
}
void redo(GtkMenuItem*, MenuContext* context) {
  edit(context->current, WEBKIT_EDITING_COMMAND_REDO);
}
void cut(GtkMenuItem*, MenuContext* context) {
  edit(context->current, WEBKIT_EDITING_COMMAND_CUT);
}
void copy(GtkMenuItem*, MenuContext* context) {
  edit(context->current, WEBKIT_EDITING_COMMAND_COPY);
}
void paste(GtkMenuItem*, MenuContext* context) {
  edit(context->current, WEBKIT_EDITING_COMMAND_PASTE);
}
void select_all(GtkMenuItem*, MenuContext* context) {
  edit(context->current, WEBKIT_EDITING_COMMAND_SELECT_ALL);
}

// Also works while the failure label is up, because the view still exists then. For a kept page,
// reload_page clears the count of ends and loads the entry page.
void reload(GtkMenuItem*, MenuContext* context) {
  if (context->current->view != nullptr) {
    reload_page(context->current->view);
  }
}

// Leaves the flag alone, because the window manager decides whether and when the state changes.
// From false, F11 asks for full screen; on_window_state then sets the flag to true, and the next
// F11 asks to leave.
void toggle_full_screen(GtkMenuItem*, MenuContext* context) {
  if (context->full_screen) {
    gtk_window_unfullscreen(context->window);
  } else {
    gtk_window_fullscreen(context->window);
  }
}

// Follows changes made outside the menu as well. Returning FALSE lets other handlers see the
// event.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, MenuContext* context) {
  context->full_screen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

void minimize(GtkMenuItem*, MenuContext* context) {
  gtk_window_iconify(context->window);
}

}  // namespace

// Call once per window: setting the same data key again would free the first context while its
// handlers still point to it. `definition` is kept by address, not copied.
GtkWidget* create_menu_bar(GtkWindow* window, const CurrentView* current,
                           const ShellDefinition& definition) {
  auto* context = new MenuContext{window, current, &definition};
  g_object_set_data_full(G_OBJECT(window), "nodvane-menu-context", context,
                         [](gpointer owned) { delete static_cast<MenuContext*>(owned); });
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), context);

  GtkAccelGroup* accelerators = gtk_accel_group_new();
  gtk_window_add_accel_group(window, accelerators);
  // The window holds its own reference by now, so the pointer stays usable for the bindings below.
  g_object_unref(accelerators);
  constexpr auto ctrl = GDK_CONTROL_MASK;
  constexpr auto ctrl_shift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);

  GtkWidget* bar = gtk_menu_bar_new();
  const std::string about_label = "_About " + definition.product_name;

  GtkWidget* app = add_menu(bar, ("_" + definition.product_name).c_str());
  add_item(app, about_label.c_str(), show_about, context);
  add_separator(app);
  bind(add_item(app, "_Quit", quit, context), accelerators, GDK_KEY_q, ctrl);

  GtkWidget* file = add_menu(bar, "_File");
  bind(add_item(file, "_Close Window", close_window, context), accelerators, GDK_KEY_w, ctrl);

  GtkWidget* edit_menu = add_menu(bar, "_Edit");
  show_shortcut(add_item(edit_menu, "_Undo", undo, context), GDK_KEY_z, ctrl);
  show_shortcut(add_item(edit_menu, "_Redo", redo, context), GDK_KEY_z, ctrl_shift);
  add_separator(edit_menu);
  show_shortcut(add_item(edit_menu, "Cu_t", cut, context), GDK_KEY_x, ctrl);
  show_shortcut(add_item(edit_menu, "_Copy", copy, context), GDK_KEY_c, ctrl);
  show_shortcut(add_item(edit_menu, "_Paste", paste, context), GDK_KEY_v, ctrl);
  show_shortcut(add_item(edit_menu, "Select _All", select_all, context), GDK_KEY_a, ctrl);

  GtkWidget* view_menu = add_menu(bar, "_View");
  // Brings the page back after it gave up, or afresh at any time.
  bind(add_item(view_menu, "_Reload", reload, context), accelerators, GDK_KEY_r, ctrl);
  add_separator(view_menu);
  // F11 alone, without a modifier; the cast is needed because C++ does not turn 0 into an enum by
  // itself.
  bind(add_item(view_menu, "_Full Screen", toggle_full_screen, context), accelerators, GDK_KEY_F11,
       static_cast<GdkModifierType>(0));

  GtkWidget* window_menu = add_menu(bar, "_Window");
  bind(add_item(window_menu, "_Minimize", minimize, context), accelerators, GDK_KEY_m, ctrl);

  GtkWidget* help = add_menu(bar, "_Help");
  add_item(help, about_label.c_str(), show_about, context);
  // Neither placed nor shown yet: both are left to the caller.
  return bar;
}

}  // namespace nodvane::platform::gtk_shell
