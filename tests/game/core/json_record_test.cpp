// The three rules for reading records, and the nesting every reader is held to.
#include "game/core/json_record.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/runtime/text.h"

namespace Vyr::Core {
namespace {

struct Rec {
    std::int64_t id = -1;
    std::optional<std::string> name;
    bool ok = false;
};

Rec ReadOne(std::string_view text) {
    Rec r;
    auto reader = JsonRecordReader::Parse(text);
    r.ok = reader && reader->Field("id", r.id).Field("name", r.name).ok();
    return r;
}

TEST(JsonRecord, ARecordFailsOnAWrongTypeAndKeepsMissingFields) {
    const struct {
        const char* text;
        bool ok;
        std::int64_t id;
    } cases[] = {
        {R"({"id":7,"name":"a"})", true, 7},
        {R"({"name":"a"})", true, -1},  // missing: left as it was
        {R"({"id":null})", true, -1},
        {R"({"id":"7"})", false, -1},
        {R"({"id":7.5})", false, -1},
        {R"({"id":7,"name":3})", false, 7},
        {R"([1])", false, -1},
        {R"({"id":7)", false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Rec r = ReadOne(c.text);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.id, c.id);
    }
}

TEST(JsonRecord, DeepNestingIsRefusedBeforeParsing) {
    // 4 MB of "[" would take hundreds of MB in the parser before it found the text malformed.
    EXPECT_FALSE(JsonRecordReader::Parse(std::string(4 << 20, '[')));
    const std::string deep = R"({"id":1,"x":)" + std::string(65, '[') + std::string(65, ']') + "}";
    EXPECT_FALSE(JsonRecordReader::Parse(deep));
    const std::string within =
        R"({"id":1,"x":)" + std::string(60, '[') + std::string(60, ']') + "}";
    EXPECT_TRUE(JsonRecordReader::Parse(within));
    // Brackets inside a text are not nesting.
    EXPECT_TRUE(ReadOne(R"({"id":2,"name":")" + std::string(100, '[') + R"("})").ok);
    EXPECT_EQ(engine::text::JsonNestingDepth(R"(["\"[", {"a": [[]]}])", 64), 4);
}

struct Listing {
    std::int64_t Id = 0;
    std::int64_t ItemId = 0;
    std::optional<std::string> ItemCode, ItemName, Icon;
};

Listing ParseListing(const JsonObject& o) {
    Listing l;
    l.Id = JsonUtils::GetLong(o, "id");
    ReadItemFields(o, l);
    return l;
}

TEST(JsonRecord, AListFailsWholeAndContentDefaultsTheField) {
    auto list = ReadRecordList<Listing>(
        R"([{"id":1,"itemId":5,"itemCode":"coin","itemName":"Монета","icon":"c.png"},{"id":2}])",
        &ParseListing);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].ItemId, 5);
    EXPECT_EQ((*list)[0].ItemCode, "coin");
    EXPECT_EQ((*list)[0].ItemName, "Монета");
    EXPECT_EQ((*list)[0].Icon, "c.png");
    EXPECT_FALSE((*list)[1].ItemCode);
    // One bad value anywhere: no list at all.
    EXPECT_FALSE(ReadRecordList<Listing>(R"([{"id":1},{"id":2,"itemId":"x"}])", &ParseListing));
    // Content: the bad field takes its default, the rest stands.
    auto o = JsonUtils::ParseObject(R"({"id":"x","name":"Мара"})");
    ASSERT_TRUE(o);
    EXPECT_EQ(LenientField::Long(*o, "id"), 0);
    EXPECT_EQ(LenientField::Text(*o, "name"), "Мара");
}

}  // namespace
}  // namespace Vyr::Core
