// The update component's check, download, verification and installation.
#include "lib/update_component.h"

#include "lib/http_client.h"
#include "lib/semver.h"
#include "lib/update_feed.h"
#include "lib/url.h"

namespace tovik {

Result<UpdateChecker> make_update_checker(const UpdaterSettings& settings) {
  auto feed = parse_url(settings.feed);
  if (!feed || feed->scheme != "https") return fail("the update feed `" + settings.feed + "` is not an https address");
  if (settings.allow_downgrades) return fail("downgrades must be refused");
  if (!settings.require_signed_version) return fail("signatures must name the version");
  auto key = decode_public_key_setting(settings.public_key);
  if (!key) return key.failure();
  if (auto current = parse_version(settings.current_version); !current) return current.failure();
  if (settings.target.directory.empty() || settings.target.executable.empty())
    return fail("no installation directory");
  return UpdateChecker(settings, *key);
}

Result<std::optional<AvailableUpdate>> UpdateChecker::check() const {
  auto client = account_http_client(settings_.check_limit);
  if (!client) return client.failure();
  auto reply = client->send({"GET", settings_.feed, {{"Accept", "application/json"}}, std::nullopt});
  if (!reply) return reply.failure();
  if (reply->status != 200) return fail("the update feed answered with status " + std::to_string(reply->status));

  auto manifest = parse_manifest(reply->body);
  if (!manifest) return manifest.failure();
  auto offered = parse_version(manifest->version);
  if (!offered) return offered.failure();
  // Checked when the checker was made.
  Version current = parse_version(settings_.current_version).value();
  if (compare_precedence(*offered, current) != std::strong_ordering::greater)
    return std::optional<AvailableUpdate>();

  auto archive = manifest->platforms.find(std::string(update_platform()));
  if (archive == manifest->platforms.end())
    return fail("the update feed offers no archive for " + std::string(update_platform()));
  auto signature = parse_signature(archive->second.signature);
  if (!signature) return signature.failure();
  return std::optional<AvailableUpdate>(AvailableUpdate{manifest->version, settings_.current_version,
                                                        std::move(manifest->notes), archive->second.url,
                                                        std::move(signature.value()), key_, settings_.target,
                                                        settings_.download_limit});
}

Status download_and_install(const AvailableUpdate& update, const UpdateChunkHandler& on_chunk,
                            const std::function<void()>& on_finished) {
  auto client = account_http_client(update.download_limit);
  if (!client) return client.failure();
  std::string archive;
  auto reply = client->download({"GET", update.archive_url, {}, std::nullopt},
                                [&](std::string_view chunk, std::optional<std::uint64_t> total) {
                                  on_chunk(chunk.size(), total);
                                  archive.append(chunk);
                                });
  if (!reply) return reply.failure();
  if (reply->status < 200 || reply->status > 299)
    return fail("the archive download answered with status " + std::to_string(reply->status));
  on_finished();

  if (auto verified = verify_signature(update.key, update.signature, archive); !verified) return verified;
  // The trusted comment is authentic now; it must name the offered version,
  // so that an older signed archive cannot pass as a newer one.
  auto named = signed_version(update.signature.trusted_comment);
  if (!named) return fail("the signature names no version");
  if (*named != update.version)
    return fail("the signature names version " + *named + ", not the offered " + update.version);
  return install_archive(archive, update.target);
}

}  // namespace tovik
