// Attachment geometry of the skeletal-animation runtime.
#include "SkelAttachments.h"

#include <cmath>

// Makes attachments bound to atlas regions and turns their geometry into world positions and
// texture coordinates. The loader finds the atlas region by name; region attachments get their
// size and texture coordinates at once, while meshes get only the binding, so theirs are worked
// out by a separate call once their own coordinates are filled in. A region's quad passes through
// two stages: its local corners are stored in offset, and the world step only reads them, so the
// stored corners must be renewed first after a change. Attachments with vertex lists share one
// routine that skins them to bones, which the bounds and the clipper also use.
SkelAttachmentLoader* SkelAttachmentLoader_Create(SkelAtlas* atlas)
{
    auto* loader = new SkelAttachmentLoader;
    loader->atlas = atlas;
    return loader;
}

void SkelAttachmentLoader_Dispose(SkelAttachmentLoader* loader)
{
    // Frees the loader and its error text only; the atlas is a plain pointer and stays with its
    // owner.
    delete loader;
}

SkelAttachment* SkelAttachmentLoader_CreateAttachment(SkelAttachmentLoader* loader, const SkelSkin*, int32_t type,
                                                      const char* name, const char* path)
{
    const std::string attachmentName = name ? name : "";
    // Without a path the attachment's own name picks the region. The pointer may refer into
    // attachmentName because that string lives until the call returns.
    const char* regionName = path ? path : attachmentName.c_str();
    SkelAttachment* attachment = nullptr;
    // A linked mesh is a mesh whose vertices its parent gives.
    if (type == kSkelAttachmentLinkedMesh)
        type = kSkelAttachmentMesh;
    if (type == kSkelAttachmentRegion || type == kSkelAttachmentMesh) {
        // A loader without an atlas fails the same way as a missing region, before anything is
        // allocated.
        SkelAtlasRegion* region = loader->atlas ? SkelAtlas_FindRegion(loader->atlas, regionName) : nullptr;
        if (!region) {
            loader->error = "Region not found in atlas: " + std::string(regionName) + " (attachment: " +
                            attachmentName + ")";
            return nullptr;
        }
        if (type == kSkelAttachmentRegion) {
            auto* r = new SkelRegionAttachment;
            r->path = regionName;
            r->region = region;
            // Starting at the untrimmed image size makes one image pixel one unit before scaling.
            // The corners in offset are not computed here; that takes
            // SkelRegionAttachment_UpdateOffset.
            r->width = static_cast<float>(region->originalWidth);
            r->height = static_cast<float>(region->originalHeight);
            SkelRegionAttachment_UpdateUVs(r);
            attachment = r;
        } else {
            auto* m = new SkelMeshAttachment;
            m->path = regionName;
            m->region = region;
            attachment = m;
        }
    } else if (type == kSkelAttachmentBoundingBox) {
        attachment = new SkelBoundingBoxAttachment;
    } else if (type == kSkelAttachmentClipping) {
        attachment = new SkelClippingAttachment;
    } else if (type == kSkelAttachmentPath) {
        attachment = new SkelPathAttachment;
    } else if (type == kSkelAttachmentPoint) {
        attachment = new SkelOtherAttachment(type);
    } else {
        loader->error = "Unknown attachment type: " + std::to_string(type);
        return nullptr;
    }
    attachment->name = attachmentName;
    return attachment;
}

void SkelAttachment_Dispose(SkelAttachment* attachment)
{
    delete attachment;
}

// Scales the corners, turns them about the attachment's origin, then shifts them by x and y. The
// result is in the bone's space.
void SkelRegionAttachment_UpdateOffset(SkelRegionAttachment* att)
{
    const SkelAtlasRegion* region = att->region;
    // A trimmed region covers part of the untrimmed image the attachment's size
    // describes; without a region the quad is the whole size.
    const float origW = region ? static_cast<float>(region->originalWidth) : att->width;
    const float origH = region ? static_cast<float>(region->originalHeight) : att->height;
    const float packedW = region ? static_cast<float>(region->width) : att->width;
    const float packedH = region ? static_cast<float>(region->height) : att->height;
    const float offX = region ? static_cast<float>(region->offsetX) : 0.0f;
    const float offY = region ? static_cast<float>(region->offsetY) : 0.0f;
    // Units per image pixel, scale included: an image 100 wide shown at width 50 with scaleX 2
    // gives 50 / 100 * 2 = 1. An image of no size gives 0 instead of a division by zero.
    const float regionScaleX = origW > 0 ? att->width / origW * att->scaleX : 0.0f;
    const float regionScaleY = origH > 0 ? att->height / origH * att->scaleY : 0.0f;
    // The untrimmed quad is centred on the origin and the packed part sits inside it. With the
    // numbers above, offsetX 10 and a packed width of 60, left is -50 + 10 = -40 and right is 20.
    const float left = -att->width / 2 * att->scaleX + offX * regionScaleX;
    const float bottom = -att->height / 2 * att->scaleY + offY * regionScaleY;
    const float right = left + packedW * regionScaleX;
    const float top = bottom + packedH * regionScaleY;
    const double radians = att->rotation * 3.14159265358979323846 / 180.0;
    const float cosine = static_cast<float>(std::cos(radians));
    const float sine = static_cast<float>(std::sin(radians));
    const float corners[8] = {left, bottom, left, top, right, top, right, bottom};
    for (int i = 0; i < 8; i += 2) {
        att->offset[i] = corners[i] * cosine - corners[i + 1] * sine + att->x;
        att->offset[i + 1] = corners[i] * sine + corners[i + 1] * cosine + att->y;
    }
}

void SkelRegionAttachment_UpdateUVs(SkelRegionAttachment* att)
{
    // With no region the old coordinates stay as they are.
    const SkelAtlasRegion* r = att->region;
    if (!r)
        return;
    // Corners in the order of the offsets; v grows down the page.
    const float straight[8] = {r->u, r->v2, r->u, r->v, r->u2, r->v, r->u2, r->v2};
    // A region packed on its side: the bottom left corner reads the page rectangle's top left, and
    // the top left corner its top right.
    const float turned[8] = {r->u, r->v, r->u2, r->v, r->u2, r->v2, r->u, r->v2};
    for (int i = 0; i < 8; i++)
        att->uvs[i] = r->rotate ? turned[i] : straight[i];
}

void SkelRegionAttachment_ComputeWorldVertices(const SkelRegionAttachment* att, const SkelBone* bone, float* out,
                                               int32_t offset, int32_t stride)
{
    for (int i = 0; i < 4; i++) {
        const float x = att->offset[i * 2];
        const float y = att->offset[i * 2 + 1];
        // The stride counts floats, so other vertex data can lie between the positions; each
        // corner writes two floats and leaves the rest alone.
        out[offset] = x * bone->a + y * bone->b + bone->worldX;
        out[offset + 1] = x * bone->c + y * bone->d + bone->worldY;
        offset += stride;
    }
}

void SkelMeshAttachment_UpdateUVs(SkelMeshAttachment* mesh)
{
    const SkelAtlasRegion* r = mesh->region;
    // Sized before the region check, so a mesh without a region still has a zero for each of its
    // coordinates.
    mesh->uvs.assign(mesh->regionUVs.size(), 0.0f);
    if (!r)
        return;
    // The mesh's coordinates span the untrimmed image (y down); the packed
    // pixels are the part offset from its left and bottom edges.
    const float origW = static_cast<float>(r->originalWidth), origH = static_cast<float>(r->originalHeight);
    const float packedW = static_cast<float>(r->width), packedH = static_cast<float>(r->height);
    // offsetY counts up from the bottom while v runs down, so the margin above is what remains:
    // height 100, offset 10 and packed height 60 leave 30. A v of 0.6 then becomes (60 - 30) / 60
    // = 0.5 below.
    const float top = origH - static_cast<float>(r->offsetY) - packedH;
    const float du = r->u2 - r->u, dv = r->v2 - r->v;
    for (size_t i = 0; i + 1 < mesh->regionUVs.size(); i += 2) {
        float nx = mesh->regionUVs[i], ny = mesh->regionUVs[i + 1];
        if (packedW > 0 && packedH > 0) {
            nx = (nx * origW - static_cast<float>(r->offsetX)) / packedW;
            ny = (ny * origH - top) / packedH;
        }
        if (r->rotate) {
            // On a turned region x runs down the page and y runs right to left, so nx 0, ny 1
            // lands on (u, v), matching the turned corners of a region attachment.
            mesh->uvs[i] = r->u + (1 - ny) * du;
            mesh->uvs[i + 1] = r->v + nx * dv;
        } else {
            mesh->uvs[i] = r->u + nx * du;
            mesh->uvs[i + 1] = r->v + ny * dv;
        }
    }
}

bool SkelVertexAttachment_ComputeWorldVertices(const SkelVertexAttachment* att, const SkelSlot* slot, int32_t start,
                                               int32_t count, float* out, int32_t offset, int32_t stride)
{
    // Ranges must be even because a vertex is two floats. Subtracting start, instead of adding
    // count to it, keeps a huge count from overflowing.
    if (start < 0 || count < 0 || (start & 1) || (count & 1) || start > att->worldVerticesLength ||
        count > att->worldVerticesLength - start)
        return false;
    const int32_t first = start / 2, end = (start + count) / 2;
    // Deformed vertices count only for the attachment they were made for.
    const std::vector<float>& deform = slot->deform;
    // The size must fit as well: one pair per vertex, or one pair per bone influence when
    // weighted, so 12 weighted floats need 8 deform floats. Otherwise the vertices are used
    // undeformed.
    const bool deformed = slot->attachment == att && !deform.empty() &&
                          deform.size() == (att->bones.empty() ? att->vertices.size() : att->vertices.size() / 3 * 2);
    if (att->bones.empty()) {
        const SkelBone* bone = slot->bone;
        // Here the deform replaces the positions; for weighted vertices it is added to them.
        const std::vector<float>& vertices = deformed ? deform : att->vertices;
        for (int32_t v = first; v < end; v++, offset += stride) {
            const float x = vertices[static_cast<size_t>(v) * 2];
            const float y = vertices[static_cast<size_t>(v) * 2 + 1];
            out[offset] = x * bone->a + y * bone->b + bone->worldX;
            out[offset + 1] = x * bone->c + y * bone->d + bone->worldY;
        }
        return true;
    }
    const std::vector<SkelBone>& bones = slot->bone->skeleton->bones;
    size_t b = 0, f = 0;
    // The weighted data has no index, so skipped vertices are walked over. A vertex with two
    // influences takes 3 entries in bones (the count, then two bone indices) and 6 floats in
    // vertices.
    for (int32_t v = 0; v < first; v++) {
        const auto n = static_cast<size_t>(att->bones[b]);
        b += n + 1;
        f += n * 3;
    }
    for (int32_t v = first; v < end; v++, offset += stride) {
        const auto n = static_cast<size_t>(att->bones[b++]);
        float wx = 0, wy = 0;
        for (size_t i = 0; i < n; i++, b++, f += 3) {
            const SkelBone& bone = bones[static_cast<size_t>(att->bones[b])];
            float x = att->vertices[f], y = att->vertices[f + 1];
            const float weight = att->vertices[f + 2];
            if (deformed) {
                // Positions advance by 3 floats per influence and deform by 2, so f = 9 reads
                // deform[6] and deform[7].
                x += deform[f / 3 * 2];
                y += deform[f / 3 * 2 + 1];
            }
            // Weights are used as given, not normalised; a vertex holds its place only if they add
            // up to 1.
            wx += (x * bone.a + y * bone.b + bone.worldX) * weight;
            wy += (x * bone.c + y * bone.d + bone.worldY) * weight;
        }
        out[offset] = wx;
        out[offset + 1] = wy;
    }
    return true;
}
