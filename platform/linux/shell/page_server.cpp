#include <string>

#include "core/shell/embedded_asset.hpp"
#include "platform/linux/shell/shell_parts.hpp"

namespace nodvane::platform::gtk_shell {
namespace {

struct Reply {
  guint status;
  const char* reason;
  std::string content_type;
  std::string body;
};

Reply reply_for(const ShellDefinition& definition, const char* uri, const char* path) {
  const EmbeddedAsset* asset = uri != nullptr && path != nullptr && is_app_uri(uri)
                                   ? find_asset(definition.assets, path)
                                   : nullptr;
  if (asset == nullptr) {
    return {404, "Not Found", "text/plain; charset=utf-8", "Not Found"};
  }
  Result<std::string> bytes = decompress_asset(*asset);
  if (!bytes) {
    return {500, "Internal Server Error", "text/plain; charset=utf-8", bytes.error().message};
  }
  return {200, "OK", std::string(asset->content_type), std::move(bytes).value()};
}

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& definition = *static_cast<const ShellDefinition*>(data);
  auto* reply = new Reply(reply_for(definition, webkit_uri_scheme_request_get_uri(request),
                                    webkit_uri_scheme_request_get_path(request)));

  // The body stays in the Reply until the stream lets go of it.
  GBytes* body = g_bytes_new_with_free_func(
      reply->body.data(), reply->body.size(),
      [](gpointer owned) { delete static_cast<Reply*>(owned); }, reply);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, reply->status, reply->reason);

  // With explicit headers WebKit no longer uses set_content_type, so the type goes here too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", reply->content_type.c_str());
  soup_message_headers_replace(headers, "Content-Security-Policy",
                               definition.content_security_policy.c_str());
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership

  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

}  // namespace

void serve_embedded_page(WebKitWebContext* context, const ShellDefinition& definition) {
  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_request,
                                         const_cast<ShellDefinition*>(&definition), nullptr);
  // A secure, CORS-enabled scheme gives the page a secure context and same-origin fetches.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace nodvane::platform::gtk_shell
