/*
 * Tests process-loopback activation: the completion handler's COM identity and reference counts,
 * the event it sets on completion, the activation parameter blob, and
 * activate_process_loopback_with driven by scripted starters. The fixture's `activate` lends a
 * starter that records the blob size and hands out the fake operation with a reference the caller
 * must release. It can also complete the activation from a second thread that holds its own
 * handler reference. Each fixture test ends with TearDown checking that the operation's count is
 * back to 1, so every path through activation releases the operation it was given.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "activation_handler.hpp"
#include "com_fakes.hpp"
#include "loopback_activation_params.hpp"
#include "process_loopback.hpp"

namespace app_audio::win {
namespace {

using testing::FakeAudioClient;
using testing::FakeOperation;
using testing::FakeUnknown;

TEST(ActivationHandlerTest, AnswersForBothBasesAndRefusesOthers) {
    // create returns the handler with one reference, the test's own, so each later Release that
    // returns 1 shows the count is back to it.
    ActivationHandler* handler = ActivationHandler::create();
    auto* first = static_cast<IActivateAudioInterfaceCompletionHandler*>(handler);
    auto* second = static_cast<IAgileObject*>(handler);
    // The handler derives from both interfaces, so its two base pointers differ; the table below
    // pins which one each IID must be answered with.
    ASSERT_NE(static_cast<void*>(first), static_cast<void*>(second));

    struct Case {
        IID iid;
        void* expected;
    };
    // IUnknown must answer with the first base, the same pointer as the completion-handler
    // interface, so identity comparisons of IUnknown pointers agree whichever base was asked.
    const Case cases[] = {
        {__uuidof(IUnknown), first},
        {__uuidof(IActivateAudioInterfaceCompletionHandler), first},
        {__uuidof(IAgileObject), second},
    };
    // Asked through either base, the answers are the same.
    for (IUnknown* asked : {static_cast<IUnknown*>(first), static_cast<IUnknown*>(second)}) {
        for (const Case& c : cases) {
            void* out = nullptr;
            EXPECT_EQ(asked->QueryInterface(c.iid, &out), S_OK);
            EXPECT_EQ(out, c.expected);
            EXPECT_EQ(handler->Release(), 1u);  // the answer added exactly one reference
        }
        // Starts non-null so the check below shows that a refused query clears the out pointer.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(asked->QueryInterface(__uuidof(IAudioClient), &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }

    // References taken through either base land in one shared count: 1 + 1 = 2, then down to 1 and
    // 0.
    EXPECT_EQ(second->AddRef(), 2u);
    EXPECT_EQ(first->Release(), 1u);
    EXPECT_EQ(second->Release(), 0u);  // freed
}

TEST(ActivationHandlerTest, CompletionSetsTheManualResetEvent) {
    ActivationHandler* handler = ActivationHandler::create();
    ASSERT_NE(handler->event(), nullptr);
    // A zero timeout only polls: the event is not set before completion.
    EXPECT_EQ(WaitForSingleObject(handler->event(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // Even with a null operation the handler reports S_OK and sets the event.
    EXPECT_EQ(handler->ActivateCompleted(nullptr), S_OK);
    EXPECT_EQ(WaitForSingleObject(handler->event(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(handler->event(), 0), WAIT_OBJECT_0);  // stays set
    handler->Release();
}

TEST(LoopbackActivationParamsTest, TwelveByteBlobForTheTargetTree) {
    LoopbackActivationParams params(4321);
    const PROPVARIANT& variant = *params.variant();
    EXPECT_EQ(variant.vt, VT_BLOB);
    ASSERT_EQ(variant.blob.cbSize, 12u);
    DWORD words[3];
    // Copies the words out instead of casting, since the blob pointer carries no alignment
    // promise.
    std::memcpy(words, variant.blob.pBlobData, sizeof words);
    EXPECT_EQ(words[0], 1u);     // process loopback
    EXPECT_EQ(words[1], 4321u);  // target
    EXPECT_EQ(words[2], 0u);     // include the target's tree

    PROPVARIANT rest;
    // Every byte outside vt and the blob must be zero: copy the variant, clear the two fields
    // already checked, and scan the rest, padding included.
    std::memcpy(&rest, &variant, sizeof rest);
    rest.vt = 0;
    rest.blob = {};
    const auto* bytes = reinterpret_cast<const unsigned char*>(&rest);
    for (size_t i = 0; i < sizeof rest; ++i) {
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }
}

// Drives activate_process_loopback_with through a scripted operation that completes on another thread.
class ActivationTest : public ::testing::Test {
  protected:
    ComPtr<IAudioClient> activate(HRESULT start_result, bool complete, DWORD wait_ms = kActivationWaitMs) {
        // The starter plays the system's role: it records the blob size, returns early on a
        // failing start_result, and otherwise hands out operation_ with an added reference that
        // the activation code owns and must release.
        const ActivationStarter start = [&](PROPVARIANT* params,
                                            IActivateAudioInterfaceCompletionHandler* handler,
                                            IActivateAudioInterfaceAsyncOperation** operation) {
            seen_blob_size = params->blob.cbSize;
            if (FAILED(start_result)) {
                return start_result;
            }
            operation_.AddRef();
            *operation = &operation_;
            if (complete) {
                // The completing thread takes its own handler reference first, so the handler
                // stays alive for the call whatever activation has released by then.
                handler->AddRef();
                completer_ = std::thread([handler, this] {
                    handler->ActivateCompleted(&operation_);
                    handler->Release();
                });
            }
            return S_OK;
        };
        ComPtr<IAudioClient> client = activate_process_loopback_with(start, 77, wait_ms, &result);
        // Joined only after activation returned, so the thread has released the handler before the
        // next case reuses operation_.
        if (completer_.joinable()) {
            completer_.join();
        }
        return client;
    }

    // 1 is the fake's starting count; anything above it means some path kept the reference the
    // starter handed out.
    void TearDown() override { EXPECT_EQ(operation_.references.load(), 1u) << "operation reference leaked"; }

    FakeOperation operation_;
    std::thread completer_;
    // Starts at a value no case expects, so each check shows that the call wrote its result code.
    HRESULT result = 0x12345678;
    ULONG seen_blob_size = 0;
};

TEST_F(ActivationTest, DeliversTheClientOnSuccess) {
    FakeAudioClient client;
    operation_.activated = &client;
    {
        ComPtr<IAudioClient> got = activate(S_OK, true);
        EXPECT_EQ(got.get(), static_cast<IAudioClient*>(&client));
        EXPECT_EQ(result, S_OK);
        // 12 bytes: the three-word blob checked in the parameters test.
        EXPECT_EQ(seen_blob_size, 12u);
    }
    // With `got` gone, a count back at 1 means every reference taken during activation was
    // released.
    EXPECT_EQ(client.references.load(), 1u);
}

TEST_F(ActivationTest, ResultCodesOfEveryFailure) {
    FakeUnknown<IAgileObject> not_a_client;
    struct Case {
        const char* name;
        HRESULT start_result;
        HRESULT call_result;
        HRESULT activation_result;
        IUnknown* activated;
        HRESULT expected;
    };
    // Each failure reports the code of the first layer that failed: the starter's, then
    // GetActivateResult's own, then the activation result. An interface that is not an
    // IAudioClient turns S_OK into E_NOINTERFACE, and S_OK without an interface yields no client
    // but S_OK.
    const Case cases[] = {
        {"start fails", E_ACCESSDENIED, S_OK, S_OK, nullptr, E_ACCESSDENIED},
        {"GetActivateResult fails", S_OK, E_OUTOFMEMORY, S_OK, nullptr, E_OUTOFMEMORY},
        {"activation fails", S_OK, S_OK, static_cast<HRESULT>(0x80070002), nullptr,
         static_cast<HRESULT>(0x80070002)},
        {"failure with an interface", S_OK, S_OK, E_FAIL, &not_a_client, E_FAIL},
        {"interface is no audio client", S_OK, S_OK, S_OK, &not_a_client, E_NOINTERFACE},
        {"success without interface", S_OK, S_OK, S_OK, nullptr, S_OK},
    };
    for (const Case& c : cases) {
        operation_.call_result = c.call_result;
        operation_.activation_result = c.activation_result;
        operation_.activated = c.activated;
        ComPtr<IAudioClient> got = activate(c.start_result, true);
        EXPECT_FALSE(got) << c.name;
        EXPECT_EQ(result, c.expected) << c.name;
        // Also where an interface came back, its reference was released.
        EXPECT_EQ(not_a_client.references.load(), 1u) << c.name;
    }
}

TEST_F(ActivationTest, NoCompletionTimesOutAndALateCompletionIsHarmless) {
    IActivateAudioInterfaceCompletionHandler* kept = nullptr;
    const ActivationStarter start = [&](PROPVARIANT*, IActivateAudioInterfaceCompletionHandler* handler,
                                        IActivateAudioInterfaceAsyncOperation** operation) {
        handler->AddRef();  // as the system does: it holds the handler until it completes
        kept = handler;
        operation_.AddRef();
        *operation = &operation_;
        return S_OK;
    };
    // A 50 ms wait that no completion ends.
    ComPtr<IAudioClient> got = activate_process_loopback_with(start, 77, 50, &result);
    EXPECT_FALSE(got);
    EXPECT_EQ(result, static_cast<HRESULT>(0x800705B4));
    ASSERT_NE(kept, nullptr);
    // The handler outlived the timeout through the starter's reference, so completing it late
    // touches nothing freed and still returns S_OK.
    EXPECT_EQ(kept->ActivateCompleted(&operation_), S_OK);
    // 0 means activation dropped its own handler reference on the timeout path; this Release frees
    // the handler.
    EXPECT_EQ(kept->Release(), 0u);
}

}  // namespace
}  // namespace app_audio::win
