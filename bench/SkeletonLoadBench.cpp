// Reading skeleton texts of 5,000 to 40,000 bones (each bone's parent an
// earlier one, a slot on every tenth bone, an IK arm and an animation naming
// bones at the end of the list) and posing them once. Each case's ratio is its
// time per bone against the 5,000-bone case's: near 1 while loading stays
// linear in the bone count.
#include "BenchReport.h"

#include "SkelAtlas.h"
#include "SkelJson.h"
#include "SkelSkeleton.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

std::string BoneName(int32_t i)
{
    return "bone" + std::to_string(i);
}

std::string SkeletonText(int32_t bones)
{
    std::string text = R"({"skeleton":{"spine":"3.8.99"},"bones":[{"name":"bone0"})";
    // A fixed shuffle of parents: half chain on, half branch from far back.
    for (int32_t i = 1; i < bones; ++i) {
        const int32_t parent = i % 2 ? i - 1 : static_cast<int32_t>((i * 7919LL) % (i - 1));
        text += R"(,{"name":")" + BoneName(i) + R"(","parent":")" + BoneName(parent) +
                R"(","x":1,"rotation":3,"length":2})";
    }
    text += R"(],"slots":[)";
    for (int32_t i = 0; i < bones; i += 10)
        text += std::string(i ? "," : "") + R"({"name":"slot)" + std::to_string(i) + R"(","bone":")" + BoneName(i) +
                R"("})";
    const std::string last = BoneName(bones - 1), before = BoneName(bones - 2);
    text += R"(],"ik":[{"name":"arm","bones":[")" + before + R"(",")" + last + R"("],"target":"bone0"}],)";
    text += R"("animations":{"turn":{"bones":{)";
    for (int32_t i = bones - 1; i >= bones - 100 && i >= 0; --i)
        text += std::string(i == bones - 1 ? "" : ",") + "\"" + BoneName(i) +
                R"(":{"rotate":[{"time":0,"angle":0},{"time":1,"angle":90}]})";
    text += "}}}}";
    return text;
}

// The fastest of three reads and poses, in seconds.
double LoadSeconds(SkelJson* json, const std::string& text)
{
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        const double start = Bench_Seconds();
        SkelSkeletonData* data = SkelJson_ReadSkeletonData(json, text.data(), text.size());
        if (!data) {
            std::fprintf(stderr, "skeleton_load: %s\n", json->error.c_str());
            return -1;
        }
        SkelSkeleton* skeleton = SkelSkeleton_Create(data);
        SkelSkeleton_UpdateWorldTransform(skeleton);
        SkelSkeleton_Dispose(skeleton);
        SkelSkeletonData_Dispose(data);
        best = std::min(best, Bench_Seconds() - start);
    }
    return best;
}

} // namespace

int main()
{
    const std::string atlasText = "page.png\nsize: 4,4\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n";
    SkelAtlas* atlas = SkelAtlas_Create(atlasText.data(), atlasText.size(), "", nullptr);
    if (!atlas) {
        std::fprintf(stderr, "skeleton_load: the atlas was refused\n");
        return 1;
    }
    SkelJson* json = SkelJson_Create(atlas);
    const int32_t base = 5000;
    const double baseSeconds = LoadSeconds(json, SkeletonText(base));
    if (baseSeconds <= 0)
        return 1;
    Bench_Report("skeleton_load", "bones_5000", baseSeconds, "s", 1.0);
    for (const int32_t bones : {10000, 20000, 40000}) {
        const double seconds = LoadSeconds(json, SkeletonText(bones));
        if (seconds <= 0)
            return 1;
        const double ratio = (seconds / bones) / (baseSeconds / base);
        Bench_Report("skeleton_load", ("bones_" + std::to_string(bones)).c_str(), seconds, "s", ratio);
    }
    SkelJson_Dispose(json);
    SkelAtlas_Dispose(atlas);
    return 0;
}
