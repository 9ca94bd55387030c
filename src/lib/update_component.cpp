// The update component's check, download, verification and installation.
#include "lib/update_component.h"

#include "lib/http_client.h"
#include "lib/semver.h"
#include "lib/update_download.h"
#include "lib/update_feed.h"
#include "lib/url.h"

namespace tovik {
namespace {

// Thrown from a chunk handler to end a transfer early; the HTTP client
// throws it again once the transfer has stopped.
struct TransferStopped {
  // The failure text that stoppable returns in place of the transfer's reply.
  std::string reason;
};

// Runs one request and turns a TransferStopped thrown from its chunk handler into a failure with
// that reason. Any other exception is not caught and leaves through here unchanged.
template <class Send>
Result<HttpResponse> stoppable(Send send) {
  try {
    return send();
  } catch (const TransferStopped& stopped) {
    return fail(stopped.reason);
  }
}

// The trusted comment is authentic by now; it must name the offered version,
// so that an older signed archive cannot pass as a newer one, and this
// platform, so that another platform's archive cannot pass as this one's.
Status check_signed_fields(const AvailableUpdate& update) {
  // Called only after verify_signature has accepted the comment. signed_field answers nothing both
  // when a field is missing and when it appears twice, so a comment holding two version fields
  // fails as naming no version.
  const std::string& comment = update.signature.trusted_comment;
  auto version = signed_field(comment, "version");
  if (!version) return fail("the signature names no version");
  // Compared as text, not by version precedence: a signed "1.2.0+build.7" does not match an
  // offered "1.2.0".
  if (*version != update.version)
    return fail("the signature names version " + *version + ", not the offered " + update.version);
  auto platform = signed_field(comment, "platform");
  if (!platform) return fail("the signature names no platform");
  if (*platform != update_platform())
    return fail("the signature names platform " + *platform + ", not " + std::string(update_platform()));
  return {};
}

}  // namespace

Result<UpdateChecker> make_update_checker(const UpdaterSettings& settings) {
  auto feed = parse_url(settings.feed);
  // A feed that does not parse and one with any scheme other than https, such as http, are refused
  // alike.
  if (!feed || feed->scheme != "https") return fail("the update feed `" + settings.feed + "` is not an https address");
  if (settings.allow_downgrades) return fail("downgrades must be refused");
  if (!settings.require_signed_version) return fail("signatures must name the version");
  auto key = decode_public_key_setting(settings.public_key);
  if (!key) return key.failure();
  // Parsed only to refuse a bad running version now; check() relies on this when it calls value()
  // without testing.
  if (auto current = parse_version(settings.current_version); !current) return current.failure();
  if (settings.target.directory.empty() || settings.target.executable.empty())
    return fail("no installation directory");
  return UpdateChecker(settings, *key);
}

Result<std::optional<AvailableUpdate>> UpdateChecker::check() const {
  // A separate client whose time limit is the check's, not the download's.
  auto client = account_http_client(settings_.check_limit);
  if (!client) return client.failure();
  const std::size_t limit = settings_.limits.max_manifest;
  std::string body;
  auto reply = stoppable([&] {
    return client->download_success({"GET", settings_.feed, {{"Accept", "application/json"}}, std::nullopt},
                                    [&](std::string_view chunk, std::optional<std::uint64_t>) {
                                      // body never grows past limit, so limit - body.size() cannot
                                      // wrap, and comparing against the room left avoids
                                      // overflowing a sum. With a 1 MiB limit (1048576) and
                                      // 1048000 bytes kept, the room is 576, so a 600-byte chunk
                                      // stops the transfer.
                                      if (chunk.size() > limit - body.size())
                                        throw TransferStopped{"the update feed's answer is larger than " +
                                                              size_text(limit)};
                                      body.append(chunk);
                                    });
  });
  if (!reply) return reply.failure();
  // Only 200 is accepted here, while the archive download accepts any 2xx status.
  if (reply->status != 200) return fail("the update feed answered with status " + std::to_string(reply->status));

  auto manifest = parse_manifest(body);
  if (!manifest) return manifest.failure();
  auto offered = parse_version(manifest->version);
  if (!offered) return offered.failure();
  // Checked when the checker was made.
  Version current = parse_version(settings_.current_version).value();
  // An equal or older offered version is an empty answer, not a failure: offered 1.4.0 against
  // running 1.4.0 yields nothing.
  if (compare_precedence(*offered, current) != std::strong_ordering::greater)
    return std::optional<AvailableUpdate>();

  // The manifest may list other platforms; only this build's key matters, and its absence is a
  // failure.
  auto archive = manifest->platforms.find(std::string(update_platform()));
  if (archive == manifest->platforms.end())
    return fail("the update feed offers no archive for " + std::string(update_platform()));
  // Parsed now so that a malformed signature fails the check before anything is downloaded; it is
  // verified only after the download.
  auto signature = parse_signature(archive->second.signature);
  if (!signature) return signature.failure();
  return std::optional<AvailableUpdate>(AvailableUpdate{
      manifest->version, settings_.current_version, std::move(manifest->notes), archive->second.url,
      archive->second.size, std::move(signature.value()), key_, settings_.target, settings_.download_limit,
      settings_.limits});
}

Status download_and_install(const AvailableUpdate& update, const UpdateChunkHandler& on_chunk,
                            const std::function<void()>& on_finished) {
  // Checked before the lock is taken, so an unusable directory fails without waiting on or
  // touching the lock file.
  if (auto own = check_own_directory(update.target); !own) return own;
  // Held from here to the end, so that a second installation is refused
  // before it downloads anything.
  auto lock = InstallLock::take(update.target);
  if (!lock) return lock.failure();
  const std::uint64_t cap = update.limits.max_archive;
  // A stated size above the cap fails before any request is made.
  if (update.archive_size && *update.archive_size > cap)
    return fail("the archive of " + std::to_string(*update.archive_size) + " bytes is larger than " + size_text(cap));
  // The stated size when there is one, else the cap: a manifest stating 10485760 bytes limits the
  // transfer to that, while one stating none allows the default 256 MiB.
  const std::uint64_t limit = update.archive_size.value_or(cap);
  const std::string too_large = update.archive_size ? "the archive is larger than the manifest states (" +
                                                          std::to_string(limit) + " bytes)"
                                                    : "the archive is larger than " + size_text(cap);

  auto client = account_http_client(update.download_limit);
  if (!client) return client.failure();
  auto file = ArchiveFile::create(leftover_prefix(update.target));
  if (!file) return file.failure();
  auto reply = stoppable([&] {
    return client->download_success({"GET", update.archive_url, {}, std::nullopt},
                                    [&](std::string_view chunk, std::optional<std::uint64_t> total) {
                                      // An announced total above the limit stops the transfer at
                                      // its first chunk. file->size() stays at or below limit, so
                                      // the subtraction cannot wrap.
                                      if ((total && *total > limit) || chunk.size() > limit - file->size())
                                        throw TransferStopped{too_large};
                                      // Called before the bytes are written, so progress also
                                      // counts a chunk whose saving then fails.
                                      on_chunk(chunk.size(), total);
                                      if (auto saved = file->append(chunk); !saved)
                                        throw TransferStopped{saved.error()};
                                    });
  });
  if (!reply) return reply.failure();
  // Any 2xx status is accepted for the archive.
  if (reply->status < 200 || reply->status > 299)
    return fail("the archive download answered with status " + std::to_string(reply->status));
  // Signals the end of the transfer even when the size check below then fails.
  on_finished();
  // A longer archive was already stopped during the transfer; this catches one shorter than the
  // manifest states.
  if (update.archive_size && file->size() != *update.archive_size)
    return fail("the archive has " + std::to_string(file->size()) + " bytes, not the " +
                std::to_string(*update.archive_size) + " that the manifest states");

  auto archive = file->map();
  if (!archive) return archive.failure();
  // The signature is checked first: the trusted comment's fields are read only once the comment is
  // known to be authentic.
  if (auto verified = verify_signature(update.key, update.signature, *archive); !verified) return verified;
  if (auto named = check_signed_fields(update); !named) return named;
  // The lock stays held through the installation and is released when this function returns.
  return install_archive(*archive, *lock, update.version, update.limits.install);
}

}  // namespace tovik
