// A response read into its record: the buffer grows by half per 32 KiB read that
// does not fit, a length claim sizes it once (never past 64 MiB) and a claim past
// the body limit fails, the headers land in the record's map, and a partial last
// read is kept.
#include "HttpRequests.h"
#include "HttpResponse.h"

#include "AsyncRequests.h"
#include "CDS_Map.h"
#include "DsEventMaps.h"
#include "DsSlots.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include <string>
#include <thread>
#include <vector>

namespace {

class HttpResponseTest : public ::testing::Test {
protected:
    void SetUp() override { m_record = new HTTP_REQ_CONTEXT_WIN32("http://h/", nullptr, nullptr, nullptr, nullptr, -1); }
    void TearDown() override { AsyncRequests_FreeAll(); }

    std::string Received() const
    {
        return std::string(reinterpret_cast<const char*>(m_record->buffer), m_record->bytesReceived.load());
    }

    HTTP_REQ_CONTEXT_WIN32* m_record = nullptr;
};

std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>('a' + (i * 7 + i / 26) % 26);
    return bytes;
}

TEST_F(HttpResponseTest, BodyWithoutLengthGrowsByHalfPerReadThatDoesNotFit)
{
    HttpResponseReader reader(m_record, nullptr);
    reader.Headers(200, "HTTP/1.1 200 OK\r\nX-One: 1\r\n", -1);
    EXPECT_EQ(m_record->status.load(), kAsyncStatusDownloading);
    EXPECT_EQ(m_record->httpStatus, 200);
    EXPECT_EQ(m_record->bufferSize, 131072);
    const std::vector<uint8_t> body = Pattern(300000);
    // Pieces of odd sizes, as a connection delivers them; the reads stay 32 KiB.
    std::vector<int32_t> capacities = {m_record->bufferSize};
    size_t at = 0;
    for (size_t piece = 1; at < body.size(); piece = piece * 3 % 20011 + 1) {
        const size_t n = std::min(piece, body.size() - at);
        ASSERT_TRUE(reader.Body(body.data() + at, n));
        at += n;
        if (capacities.back() != m_record->bufferSize)
            capacities.push_back(m_record->bufferSize);
        EXPECT_EQ(m_record->bytesReceived.load() % kHttpReadChunk, 0);
    }
    reader.Finish();
    if (capacities.back() != m_record->bufferSize)
        capacities.push_back(m_record->bufferSize);
    EXPECT_EQ(capacities, (std::vector<int32_t>{131072, 196608, 294912, 442368}));
    EXPECT_EQ(Received(), std::string(body.begin(), body.end()));
    EXPECT_FALSE(reader.Failed());
}

TEST_F(HttpResponseTest, LengthClaimSizesTheBufferOnceAndAtMost64MiB)
{
    struct Claim {
        int64_t length;
        int32_t capacity;
    };
    for (const Claim& c : {Claim{-1, 131072}, Claim{5, 131072}, Claim{131072, 131072}, Claim{200000, 200001},
                           Claim{kHttpMaxBody, kHttpMaxPreallocation}}) {
        SCOPED_TRACE(c.length);
        auto* record = new HTTP_REQ_CONTEXT_WIN32("http://h/", nullptr, nullptr, nullptr, nullptr, -1);
        HttpResponseReader reader(record, nullptr);
        reader.Headers(200, "", c.length);
        EXPECT_EQ(record->bufferSize, c.capacity);
        EXPECT_EQ(record->contentLength.load(), c.length);
        ASSERT_TRUE(reader.Body(reinterpret_cast<const uint8_t*>("0123456789"), 10));
        reader.Finish();
        EXPECT_EQ(record->bytesReceived.load(), 10);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(record->buffer), 10), "0123456789");
    }
}

// A claim past the body limit, up to the largest a header can say, fails at the
// first byte of the body: nothing is kept and nothing overflows.
TEST_F(HttpResponseTest, AClaimPastTheBodyLimitFailsAtTheFirstByte)
{
    for (const int64_t claim : {kHttpMaxBody + 1, int64_t{1} << 32, INT64_MAX}) {
        SCOPED_TRACE(claim);
        auto* record = new HTTP_REQ_CONTEXT_WIN32("http://h/", nullptr, nullptr, nullptr, nullptr, -1);
        HttpResponseReader reader(record, nullptr);
        reader.Headers(200, "", claim);
        EXPECT_EQ(record->bufferSize, kHttpReceiveBufferSize);
        EXPECT_EQ(record->contentLength.load(), claim);
        EXPECT_FALSE(reader.Body(reinterpret_cast<const uint8_t*>("0123456789"), 10));
        reader.Finish();
        EXPECT_TRUE(reader.Failed());
        EXPECT_EQ(record->bytesReceived.load(), 0);
        ASSERT_NE(record->errorText, nullptr);
        EXPECT_STREQ(record->errorText, "InternetReadFile: The body is larger than 256 MiB\n");
    }
}

TEST_F(HttpResponseTest, HeadersGoToTheRecordsMapFirstOfEqualNamesKept)
{
    HttpResponseReader reader(m_record, nullptr);
    reader.Headers(404, "HTTP/1.1 404 Not Found\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\nContent-Type: text/plain\r\n",
                   -1);
    EXPECT_EQ(m_record->httpStatus, 404);
    DsMutexLock ds;
    CDS_Map* map = DsMap_Lookup(m_record->responseHeaders);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Size(), 2);
    ScriptValue key;
    MakeStringValue(&key, "Set-Cookie");
    const DsMapPair* pair = map->Find(&key);
    FreeValuePayload(&key);
    ASSERT_NE(pair, nullptr);
    EXPECT_STREQ(ValueStringOrEmpty(&pair->value), "a=1");
}

TEST_F(HttpResponseTest, CancelStopsTheBody)
{
    std::atomic<bool> cancel{false};
    HttpResponseReader reader(m_record, &cancel);
    reader.Headers(200, "", -1);
    EXPECT_TRUE(reader.Body(reinterpret_cast<const uint8_t*>("ab"), 2));
    cancel = true;
    EXPECT_TRUE(reader.Cancelled());
    EXPECT_FALSE(reader.Body(reinterpret_cast<const uint8_t*>("cd"), 2));
    reader.Finish();
    EXPECT_EQ(Received(), "abcd");
}

// The answer's time limit: the floor, and a second for every so many bytes that
// came; an announced length buys none. Past it the next poll fails the request and
// nothing is kept, charged to the send before the headers and to the read after them.
TEST_F(HttpResponseTest, AnAnswerPastItsTimeLimitFailsAndKeepsNothing)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>("abc");
    HttpResponseReader waiting(m_record, nullptr, nullptr, 0, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(waiting.Cancelled());
    ASSERT_NE(m_record->errorText, nullptr);
    EXPECT_STREQ(m_record->errorText, "HttpSendRequest: The answer came too slowly\n");

    // A byte a second: the thousand bytes that came buy a thousand seconds.
    auto* patient = new HTTP_REQ_CONTEXT_WIN32("http://h/", nullptr, nullptr, nullptr, nullptr, -1);
    HttpResponseReader roomy(patient, nullptr, nullptr, 0, 1);
    roomy.Headers(200, "", 1000000);
    const std::vector<uint8_t> thousand = Pattern(1000);
    EXPECT_TRUE(roomy.Body(thousand.data(), thousand.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(roomy.Cancelled());
    roomy.Finish();
    EXPECT_EQ(patient->bytesReceived.load(), 1000);

    // The largest lengths a server can announce, to memory and to a file, buy
    // nothing before their bytes come.
    for (const int64_t announced : {kHttpMaxBody, int64_t{1} << 62}) {
        SCOPED_TRACE(announced);
        auto* claimed = new HTTP_REQ_CONTEXT_WIN32("http://h/", nullptr, nullptr, nullptr, nullptr, -1);
        HttpResponseReader big(claimed, nullptr, nullptr, 0, 1);
        big.Headers(200, "", announced);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(big.Cancelled());
        ASSERT_NE(claimed->errorText, nullptr);
        EXPECT_STREQ(claimed->errorText, "InternetReadFile: The answer came too slowly\n");
    }

    // A hundred bytes at a million a second: a tenth of a millisecond.
    auto* late = new HTTP_REQ_CONTEXT_WIN32("http://h/", nullptr, nullptr, nullptr, nullptr, -1);
    HttpResponseReader reader(late, nullptr, nullptr, 0, 1000000);
    reader.Headers(200, "", 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(reader.Body(bytes, 3));
    reader.Finish();
    EXPECT_TRUE(reader.Failed());
    EXPECT_EQ(late->bytesReceived.load(), 0);
    ASSERT_NE(late->errorText, nullptr);
    EXPECT_STREQ(late->errorText, "InternetReadFile: The answer came too slowly\n");
}

} // namespace
