// The web view's own accessible object, as a screen reader meets it.
//
// WebKitGTK gives the view an AtkSocket into which the web process plugs the page's tree. Once
// the page is plugged in, the accessibility bridge makes the socket report the states of the
// page's root object, which carry neither "enabled" nor "sensitive". GTK moves the focus onto the
// view whenever the window becomes active, and Orca then presents that object as a disabled one:
// "grayed", the first word a person would hear of a program that works. The view is as usable as
// any widget, so its accessible object also reports the states GTK gives a sensitive, shown
// widget.
//
// The bridge installs its answer on the socket's class each time a page is plugged in, which
// happens again after the web process is restarted, so the completion is put back in front of it
// whenever the view takes the focus, before GTK reports that focus.

#include "platform/linux/shell/shell_parts.hpp"

namespace nodvane::platform::gtk_shell {
namespace {

using RefStateSet = AtkStateSet* (*)(AtkObject*);
// The answer this one completes: WebKit's or the bridge's.
RefStateSet inner_states = nullptr;
constexpr const char* kViewKey = "nodvane-web-view";

void add_if(AtkStateSet* states, bool condition, AtkStateType state) {
  if (condition) {
    atk_state_set_add_state(states, state);
  }
}

AtkStateSet* states_of_usable_view(AtkObject* accessible) {
  AtkStateSet* states = inner_states(accessible);
  auto* weak_view = static_cast<GWeakRef*>(g_object_get_data(G_OBJECT(accessible), kViewKey));
  if (weak_view == nullptr || atk_state_set_contains_state(states, ATK_STATE_DEFUNCT)) {
    return states;
  }
  auto* view = static_cast<GtkWidget*>(g_weak_ref_get(weak_view));
  if (view == nullptr) {
    return states;
  }
  const bool usable = gtk_widget_is_sensitive(view);
  add_if(states, usable, ATK_STATE_ENABLED);
  add_if(states, usable, ATK_STATE_SENSITIVE);
  add_if(states, gtk_widget_get_can_focus(view), ATK_STATE_FOCUSABLE);
  add_if(states, gtk_widget_get_visible(view), ATK_STATE_VISIBLE);
  add_if(states, gtk_widget_get_mapped(view), ATK_STATE_SHOWING);
  g_object_unref(view);
  return states;
}

// Puts the completion in front of whatever answers for the socket's class now. The class
// belongs to WebKit and serves only this process's views, all of which are the program's own.
void complete_view_states(GtkWidget* view) {
  AtkObject* accessible = gtk_widget_get_accessible(view);
  AtkObjectClass* socket_class = ATK_OBJECT_GET_CLASS(accessible);
  if (socket_class->ref_state_set == states_of_usable_view) {
    return;
  }
  inner_states = socket_class->ref_state_set;
  socket_class->ref_state_set = states_of_usable_view;
  // Readers keep the states they were last told of.
  if (gtk_widget_is_sensitive(view)) {
    atk_object_notify_state_change(accessible, ATK_STATE_ENABLED, TRUE);
    atk_object_notify_state_change(accessible, ATK_STATE_SENSITIVE, TRUE);
  }
}

gboolean before_view_focus(GtkWidget* view, GdkEvent*, gpointer) {
  complete_view_states(view);
  return FALSE;
}

void forget_view(gpointer data) {
  auto* weak_view = static_cast<GWeakRef*>(data);
  g_weak_ref_clear(weak_view);
  g_free(weak_view);
}

}  // namespace

void present_view_as_usable(WebKitWebView* view) {
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(view));
  // A WebKit whose view has a widget's accessible object already reports the widget's states.
  if (accessible == nullptr || GTK_IS_ACCESSIBLE(accessible)) {
    return;
  }
  auto* weak_view = g_new0(GWeakRef, 1);
  g_weak_ref_init(weak_view, view);
  g_object_set_data_full(G_OBJECT(accessible), kViewKey, weak_view, forget_view);
  complete_view_states(GTK_WIDGET(view));
  g_signal_connect(view, "focus-in-event", G_CALLBACK(before_view_focus), nullptr);
}

}  // namespace nodvane::platform::gtk_shell
