// The program's icon for its windows and its About box. It is looked up by name in the icon
// theme, so that an installed icon (hicolor, from the package) serves it like every other
// application's; the renderings compiled into the program stand in when it runs uninstalled.
// The window gets the images themselves rather than the name: GTK's own lookup by name for
// window icons does not see icons added from resources.

#include "platform/linux/shell/shell_parts.hpp"

extern "C" void nodvane_app_icons_register_resource(void);

namespace nodvane::platform::gtk_shell {
namespace {

// The 32 x 32 rendering is the window icon proper; the others let panels and switchers draw it
// sharply at their own sizes.
constexpr int kWindowIconSizes[] = {16, 24, 32, 48, 64, 128};
constexpr int kAboutLogoSize = 128;

std::string g_icon_name;

}  // namespace

void use_application_icon(const std::string& icon_name) {
  nodvane_app_icons_register_resource();
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  gtk_icon_theme_add_resource_path(theme, "/com/nodvane/app/icons");
  g_icon_name = icon_name;

  GList* images = nullptr;
  for (const int size : kWindowIconSizes) {
    GdkPixbuf* image = gtk_icon_theme_load_icon(theme, icon_name.c_str(), size,
                                                GTK_ICON_LOOKUP_FORCE_SIZE, nullptr);
    if (image != nullptr) {
      images = g_list_append(images, image);
    }
  }
  gtk_window_set_default_icon_list(images);
  g_list_free_full(images, g_object_unref);
}

GdkPixbuf* application_logo() {
  return gtk_icon_theme_load_icon(gtk_icon_theme_get_default(), g_icon_name.c_str(), kAboutLogoSize,
                                  GTK_ICON_LOOKUP_FORCE_SIZE, nullptr);
}

}  // namespace nodvane::platform::gtk_shell
