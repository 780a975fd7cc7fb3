/*
 * Serves each generated file on its own GET route of an in-process TestServer, streaming the
 * pattern without storing it; the port is read only after every route is installed.
 */
#include <algorithm>

#include "support/fake_release_server.hpp"
#include "support/generated_files.hpp"
#include "support/test_server.hpp"

namespace launcher::testing {

struct GeneratedFileServer::Impl {
  TestServer server;
};

GeneratedFileServer::GeneratedFileServer(std::vector<GeneratedFile> files)
    : files_(std::move(files)), impl_(std::make_unique<Impl>()) {
  for (const auto& file : files_) {
    impl_->server.route("GET", "/files/" + file.name, [file](const ServerRequest&, ServerResponse& res) {
      res.declared_length = file.size;
      res.set_header("Content-Type", "application/octet-stream");
      // Runs of the pattern as they lie, about 1 MiB each, with no copy.
      res.stream = [file](ResponseStream& out) {
        // Runs are capped at 1 MiB, and offset advances by the length pattern_view actually
        // returned, which may be shorter.
        for (std::uint64_t offset = 0; offset < file.size;) {
          auto run =
              pattern_view(file.seed, offset,
                           static_cast<std::size_t>(std::min<std::uint64_t>(file.size - offset, 1 << 20)));
          if (!out.write(run)) return false;
          offset += run.size();
        }
        return true;
      };
    });
  }
  port_ = impl_->server.port();
}

GeneratedFileServer::~GeneratedFileServer() = default;

}  // namespace launcher::testing
