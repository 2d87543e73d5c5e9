// The `image` group: images made by a page, held in its document's resource table.
//
// new {rgba, width, height} -> rid        from_bytes {bytes} -> rid        from_path {path} -> rid
// rgba {rid} -> [bytes]                   size {rid} -> {width, height}
//
// Bytes and files are PNG or ICO; they are read and decoded on the blocking pool, and the image joins the
// table of the document that asked, if it still exists by then.

#include <filesystem>
#include <fstream>
#include <system_error>

#include "app_state.hpp"
#include "framework/backend.hpp"
#include "framework/command_args.hpp"
#include "framework/task.hpp"
#include "resource_plugins.hpp"

namespace fw::detail {

using nlohmann::json;

namespace {

// Accepts the bytes only if they start with the PNG or ICO signature; an array shorter than a
// signature fails that signature's check instead of being read past.
bool is_png_or_ico(const std::vector<std::uint8_t>& bytes) {
    static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static constexpr std::uint8_t kIco[] = {0, 0, 1, 0};
    const auto starts_with = [&](const auto& magic) {
        return bytes.size() >= std::size(magic) &&
               std::equal(std::begin(magic), std::end(magic), bytes.begin());
    };
    return starts_with(kPng) || starts_with(kIco);
}

// Requires an absolute path, checks the file size against kMaxEncodedImageBytes before reading
// anything, then reads exactly that many bytes. A short read or a file that will not open is an
// error.
Result<std::vector<std::uint8_t>> read_image_file(const std::string& path) {
    const std::filesystem::path file(path);
    if (!file.is_absolute()) {
        return Error{"image path must be absolute: " + path};
    }
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) {
        return Error{"failed to read image file " + path + ": " + error.message()};
    }
    if (size > ResourceTable::kMaxEncodedImageBytes) {
        return Error{"image file too large: " + path + " has " + std::to_string(size) + " bytes, at most " +
                     std::to_string(ResourceTable::kMaxEncodedImageBytes)};
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        return Error{"failed to read image file " + path};
    }
    return bytes;
}

// The signature check runs before the backend sees the bytes, and the backend is passed the pixel
// limit kMaxImagePixels.
Result<Image> decode(const Backend& backend, const std::vector<std::uint8_t>& bytes) {
    if (!is_png_or_ico(bytes)) {
        return Error{"unsupported image format: expected the bytes of a PNG or ICO image"};
    }
    return backend.decode_image(bytes, ResourceTable::kMaxImagePixels);
}

// Like id_arg, but also rejects 0, so a width or height is at least 1.
Result<std::uint32_t> side_arg(const Invoke& invoke, std::string_view key) {
    Result<std::uint32_t> side = id_arg(invoke, key);
    if (side && *side == 0) {
        return Error{wrong_type(invoke, key, "a size of at least 1 pixel")};
    }
    return side;
}

// The length is checked against max_bytes before any element is converted, so an oversized array
// is rejected without being walked. Each element must be a JSON unsigned integer up to 255, so -1,
// 256 and 1.5 are all rejected.
Result<std::vector<std::uint8_t>> byte_array(const Invoke& invoke, std::string_view key,
                                             std::uint64_t max_bytes) {
    const json* value = find_arg(invoke, key);
    if (value == nullptr) {
        return Error{missing_key(invoke, key)};
    }
    if (!value->is_array()) {
        return Error{wrong_type(invoke, key, "an array of bytes")};
    }
    if (value->size() > max_bytes) {
        return Error{wrong_type(invoke, key, "at most " + std::to_string(max_bytes) + " bytes")};
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value->size());
    for (const json& byte : *value) {
        if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) {
            return Error{wrong_type(invoke, key, "an array of bytes")};
        }
        bytes.push_back(static_cast<std::uint8_t>(byte.get<std::uint64_t>()));
    }
    return bytes;
}

class ImagePlugin final : public Plugin {
  public:
    explicit ImagePlugin(std::shared_ptr<ResourceTable> table) : table_(std::move(table)) {}

    std::string_view name() const override { return "image"; }

    // Unknown commands return false before the document lookup. For the five known ones a missing
    // document rejects; otherwise the two decoding commands are queued for later, while new and
    // the queries answer at once.
    bool handle(Invoke invoke) override {
        const std::string& command = invoke.command();
        if (command != "new" && command != "from_bytes" && command != "from_path" && command != "rgba" &&
            command != "size") {
            return false;
        }
        auto document = table_->document(invoke.document());
        if (!document) {
            invoke.reject(document.error().message);
            return true;
        }
        if (command == "from_bytes" || command == "from_path") {
            decode_later(std::move(invoke), *document);
        } else if (command == "new") {
            answer(invoke, make(invoke, **document));
        } else {
            answer(invoke, query(invoke, **document));
        }
        return true;
    }

  private:
    // Width and height multiply in 64 bits, so even two 32-bit maxima cannot overflow. For 2 x 3
    // the rgba array must hold exactly 24 bytes, and byte_array's cap of pixels * 4 rejects longer
    // arrays before they are copied.
    static Answer make(const Invoke& invoke, ResourceTable::Document& document) {
        Result<std::uint32_t> width = side_arg(invoke, "width");
        if (!width) {
            return width.error();
        }
        Result<std::uint32_t> height = side_arg(invoke, "height");
        if (!height) {
            return height.error();
        }
        const std::uint64_t pixels = std::uint64_t{*width} * *height;
        if (pixels > ResourceTable::kMaxImagePixels) {
            return Error{"image too large: " + std::to_string(*width) + " x " + std::to_string(*height) +
                         " pixels, at most " + std::to_string(ResourceTable::kMaxImagePixels)};
        }
        Result<std::vector<std::uint8_t>> rgba = byte_array(invoke, "rgba", pixels * 4);
        if (!rgba) {
            return rgba.error();
        }
        if (rgba->size() != pixels * 4) {
            return Error{"invalid args `rgba` for command `new`: expected " + std::to_string(pixels * 4) +
                         " bytes (width * height * 4), got " + std::to_string(rgba->size())};
        }
        auto image = std::make_shared<const Image>(Image{std::move(*rgba), *width, *height});
        Result<Rid> rid = ResourceTable::add(document, image);
        if (!rid) {
            return rid.error();
        }
        return json(*rid);
    }

    // Serves size and rgba. The rid must name an image in this document, and rgba replies with the
    // pixel bytes as a JSON array.
    static Answer query(const Invoke& invoke, ResourceTable::Document& document) {
        Result<std::uint32_t> rid = id_arg(invoke, "rid");
        if (!rid) {
            return rid.error();
        }
        auto image = ResourceTable::get<const Image>(document, *rid, "an image");
        if (!image) {
            return image.error();
        }
        if (invoke.command() == "size") {
            return json{{"width", (*image)->width}, {"height", (*image)->height}};
        }
        return json((*image)->rgba);
    }

    // Arguments are checked here, before any work is queued, so bad input rejects at once.
    static void decode_later(Invoke invoke, const std::shared_ptr<ResourceTable::Document>& document) {
        const bool from_path = invoke.command() == "from_path";
        std::string path;
        std::vector<std::uint8_t> bytes;
        if (from_path) {
            Result<std::string> given = string_arg(invoke, "path");
            if (!given) {
                invoke.reject(given.error().message);
                return;
            }
            path = std::move(*given);
        } else {
            Result<std::vector<std::uint8_t>> given =
                byte_array(invoke, "bytes", ResourceTable::kMaxEncodedImageBytes);
            if (!given) {
                invoke.reject(given.error().message);
                return;
            }
            bytes = std::move(*given);
        }
        // The queued work holds only weak pointers to the app state and the document, so it keeps
        // neither alive. The Invoke moves into a shared_ptr so both nested lambdas can share one
        // call.
        std::weak_ptr<AppState> weak_state = state_of(invoke);
        std::weak_ptr<ResourceTable::Document> weak_document = document;
        auto call = std::make_shared<Invoke>(std::move(invoke));
        spawn_blocking_raw([weak_state, weak_document, call, from_path, path = std::move(path),
                            bytes = std::move(bytes)]() mutable {
            std::shared_ptr<AppState> state = weak_state.lock();
            // If the app state is gone, the call is dropped unanswered, and its ReplyChannel's
            // destructor rejects it once the last holder lets go.
            if (!state) {
                return;
            }
            // A placeholder that both branches overwrite.
            Result<Image> image = Error{};
            if (from_path) {
                Result<std::vector<std::uint8_t>> read = read_image_file(path);
                image = read ? decode(*state->backend, *read) : Result<Image>(read.error());
            } else {
                image = decode(*state->backend, bytes);
            }
            // Held by shared_ptr so the callback passed to on_main captures a pointer rather than
            // the decoded image itself.
            auto decoded = std::make_shared<Result<Image>>(std::move(image));
            state->on_main([weak_document, call, decoded](AppState&) {
                // The document may have ended while decoding ran, so the image joins its table
                // only if the weak pointer still locks.
                std::shared_ptr<ResourceTable::Document> document = weak_document.lock();
                if (!document) {
                    call->reject("the page's document has ended");
                    return;
                }
                if (!*decoded) {
                    call->reject(decoded->error().message);
                    return;
                }
                Result<Rid> rid =
                    ResourceTable::add(*document, std::make_shared<const Image>(std::move(**decoded)));
                // ResourceTable::add can still fail here, and that error becomes the rejection.
                answer(*call, rid ? Answer(json(*rid)) : Answer(rid.error()));
            });
        });
    }

    std::shared_ptr<ResourceTable> table_;
};

}  // namespace

std::unique_ptr<Plugin> make_image_plugin(std::shared_ptr<ResourceTable> table) {
    return std::make_unique<ImagePlugin>(std::move(table));
}

}  // namespace fw::detail
