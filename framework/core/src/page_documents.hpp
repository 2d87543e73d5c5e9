#pragma once

// The documents in the web views' frames that are local content, each with what it registered: its event
// listeners, and the pending poll of its page bridge through which its events and page callbacks reach it, in
// that document and nowhere else. A document of a top-level frame whose backend can push (PagePush) gets its
// batches pushed instead, one push on its way at a time: what comes meanwhile goes in one batch with the
// next push, and a push that the document did not take goes by its poll, which it then keeps to. The answers
// to a document's commands keep their place among its events: an answer waits until what was queued for the
// document before it has gone (a push has gone when it is on its way: the engine runs the document's
// messages in the order they were sent). Everything here belongs to one document and ends with it. A
// document is known by the token its bridge drew when it started; once it has ended, later messages with its
// token are refused. Used on the event-loop thread only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/backend.hpp"
#include "framework/document.hpp"
#include "framework/event.hpp"
#include "framework/invoke.hpp"
#include "framework/result.hpp"

namespace fw::detail {

std::string payload_text(const nlohmann::json& payload);

class PageDocuments {
  public:
    // At most this much goes to a document in one batch (a single larger message goes alone).
    static constexpr std::size_t kMaxBatchBytes = 1024 * 1024;
    // A document that does not take its batches (its page is busy) keeps at most this much; later messages
    // for it are dropped, with one line on standard error, until it takes its queue.
    static constexpr std::size_t kMaxQueuedBytes = 64 * 1024 * 1024;
    // How many ended documents' tokens are remembered, so that their late messages are refused.
    static constexpr std::size_t kEndedTokensKept = 4096;

    PageDocuments() = default;
    PageDocuments(const PageDocuments&) = delete;
    PageDocuments& operator=(const PageDocuments&) = delete;
    ~PageDocuments();

    struct Found {
        DocumentId id = DocumentId::none;
        bool ended = false;  // the token's document has ended: its message comes too late
    };
    // The document with this token in the web view, added on first sight.
    Found find_or_add(std::string_view webview, std::string_view token);

    // The document's bridge waits for messages: answered at once when some are queued, else with the next
    // one. A poll that was still waiting is dropped. With a push, later batches are pushed instead while the
    // document takes them, and the poll waits for one that it did not take.
    void wait(DocumentId id, std::unique_ptr<ReplySink> reply, std::unique_ptr<PagePush> push = nullptr);

    // Adds a listener of the document; gives its event id.
    Result<std::uint32_t> listen(DocumentId id, std::string event, std::uint32_t handler);
    void unlisten(DocumentId id, std::string_view event, std::uint32_t event_id);

    // Queues the event for every document with listeners of it, in the web views whose label equals target
    // (all when target is empty). The payload comes as JSON text (payload_text), made by the caller on its
    // own thread. An event of a stream is dropped for a document that has not taken the stream's bound yet
    // (counted with its size for the drop report, see EventStream).
    void emit(std::string_view target, std::string_view event, std::string_view payload_text,
              const std::shared_ptr<const EventStream>& stream = nullptr, std::uint64_t size = 0);
    // Events of the stream that were dropped before they reached the documents: counted for every document
    // that listens to the stream.
    void dropped(std::string_view target, const std::shared_ptr<const EventStream>& stream,
                 std::uint64_t events, std::uint64_t size);
    // Queues a page callback for the document; nothing when it has ended.
    void call_back(DocumentId id, std::uint32_t callback, std::string_view payload_text);
    // Answers a command of the document (resolved with a JSON value, or rejected with a text) once what was
    // queued for it before has been taken; at once when nothing is queued or the document is not known.
    void answer(DocumentId id, std::unique_ptr<ReplySink> reply, bool resolved, std::string text);

    // A token of a page that has been replaced, seen too late to become a document: later messages with it
    // are refused as those of an ended document.
    void refuse(std::string_view token);

    // Ends one document, or every document of a web view; gives the ids that ended.
    std::vector<DocumentId> end(std::string_view webview, std::string_view token);
    std::vector<DocumentId> end_all(std::string_view webview);
    std::vector<DocumentId> end_everything();

  private:
    struct Listener {
        std::string event;
        std::uint32_t event_id = 0;
        std::uint32_t handler = 0;
    };
    // One thing queued for a document, in its place.
    struct Queued {
        enum class Kind {
            Message,  // an event or a page callback (JSON text)
            Dropped,  // a run of a stream's events that was dropped, reported to the listeners of its report
            Answer,   // a command's answer, which goes as soon as everything before it has gone
            Batch,  // a whole batch (JSON array text) whose push the document did not take: goes by the poll
        };
        Kind kind = Kind::Message;
        std::string text;  // Message: the message; Answer: JSON value or rejection; Batch: the batch
        std::shared_ptr<const EventStream> stream;  // Message of a stream; Dropped
        std::size_t payload_bytes = 0;              // Message of a stream: its payload's JSON text
        std::uint64_t events = 0;                   // Dropped
        std::uint64_t size = 0;                     // Dropped
        std::unique_ptr<ReplySink> reply;           // Answer
        bool resolved = true;                       // Answer
    };
    struct Document {
        std::uint64_t id = 0;
        std::string webview;
        std::string token;
        std::vector<Listener> listeners;
        std::unique_ptr<ReplySink> waiting;
        std::unique_ptr<PagePush> push;  // null: batches go by the poll
        std::size_t pushing = 0;         // pushes on their way
        bool push_refused = false;       // a push was not taken: the document keeps to its poll
        std::deque<Queued> queued;
        std::size_t queued_bytes = 0;                                  // of its messages
        std::map<std::string, std::size_t, std::less<>> stream_bytes;  // of its streams' payloads, by event
        bool overflowing = false;
    };

    Document* find(DocumentId id);
    static std::string listeners_of(const Document& document, std::string_view event);
    void enqueue(Document& document, std::string message, std::shared_ptr<const EventStream> stream,
                 std::size_t payload_bytes);
    void drop(Document& document, const std::shared_ptr<const EventStream>& stream, std::uint64_t events,
              std::uint64_t size);
    void flush(Document& document);
    // The end of a push to the document with this id.
    void pushed(std::uint64_t id, bool taken, std::string script);
    // The text of a Dropped record for the document: a message, or nothing when it does not listen to the
    // stream's drop reports (told on standard error instead).
    std::string dropped_message(const Document& document, const Queued& record) const;
    void end_document(std::map<std::uint64_t, Document>::iterator it);
    void remember_ended(const std::string& token);

    std::map<std::uint64_t, Document> documents_;  // by id: oldest first
    std::map<std::string, std::uint64_t, std::less<>> by_token_;
    std::set<std::string, std::less<>> ended_;
    std::deque<std::string> ended_order_;
    std::uint64_t next_id_ = 1;
    std::uint32_t next_event_id_ = 1;
    // Pushes still on their way when this goes end with nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace fw::detail
