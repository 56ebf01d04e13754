/*
 * Answers the page's requests for the app's scheme from assets held in memory. Registration hands
 * WebKit a pointer to the shell definition, and each request then comes back with it, is turned
 * into a status, headers and body by page_response, and is finished before the handler returns.
 * Nothing is shared between requests but that definition, which is only read.
 */
#include <optional>
#include <string_view>

#include "core/shell/page_response.hpp"
#include "platform/linux/shell/shell_parts.hpp"

namespace nodvane::platform::gtk_shell {
namespace {

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& definition = *static_cast<const ShellDefinition*>(data);
  // Keeps a null string apart from an empty one: null becomes nullopt, while "" stays a present,
  // empty view.
  const auto present = [](const char* text) {
    return text != nullptr ? std::optional<std::string_view>(text) : std::nullopt;
  };
  // On the heap because the body may be read after this function returns; the GBytes below takes
  // ownership and deletes it.
  auto* reply =
      new PageResponse(page_response(definition.assets, definition.content_security_policy,
                                     present(webkit_uri_scheme_request_get_uri(request)),
                                     present(webkit_uri_scheme_request_get_path(request))));

  // The body stays in the PageResponse until the stream lets go of it.
  GBytes* body = g_bytes_new_with_free_func(
      reply->body.data(), reply->body.size(),
      [](gpointer owned) { delete static_cast<PageResponse*>(owned); }, reply);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(reply->status),
                                        reply->reason.c_str());

  // With explicit headers WebKit no longer uses set_content_type; the Content-Type is among them.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Replace rather than append: if a name occurs twice, the last value wins.
  for (const auto& [name, value] : reply->headers) {
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership

  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop only our own references. The body goes last, since the reason and headers above are
  // read from the object it owns.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

}  // namespace

void serve_embedded_page(WebKitWebContext* context, const ShellDefinition& definition) {
  const std::string scheme(kAppScheme);
  // The null destroy notify leaves the definition with the caller; the const_cast only fits it
  // through gpointer.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_request,
                                         const_cast<ShellDefinition*>(&definition), nullptr);
  // A secure, CORS-enabled scheme gives the page a secure context and same-origin fetches.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace nodvane::platform::gtk_shell
