// Snapshots: what each client can see (PVS, connected areas, portals, the sky pass, broadcast
// entities, far cull), copied once into the shared entity ring, delta-coded against a frame the
// client acknowledged, written with the pending reliable commands and paced by the client's rate.
#include "server/sv_local.h"

#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/text/shared_math.h"
#include "core/wire/delta.h"
#include "core/wire/net_address.h"
#include "server/sv_entity_deltas.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int RF_SKY_PASS = 0x4000;
constexpr int RF_THROUGH_PORTAL = 0x400000;
constexpr int RF_SEEN_TWICE = 0x800000;
constexpr int RF_HIDE_CHILDREN = 0x80;
constexpr int RF_SKY_ORIGIN = 0x2000;

struct EntityList {
    int count;
    int numbers[SNAPSHOT_ENTITY_LIMIT];
};

GameEntity *skyOrigin;

void AddSnapshotEntity(ServerEntity *sent, GameEntity *entity, EntityList *list, ServerEntity *portal, bool skyPass) {
    if (sent->stamp == sv.snapshotStamp) {
        entity->netState.renderfx = (entity->netState.renderfx & ~RF_THROUGH_PORTAL) | RF_SEEN_TWICE;
        return;
    }
    sent->stamp = sv.snapshotStamp;
    if (list->count >= SNAPSHOT_ENTITY_LIMIT)
        return;
    entity->netState.renderfx &= ~(RF_SKY_PASS | RF_THROUGH_PORTAL | RF_SEEN_TWICE);
    if (portal)
        entity->netState.renderfx |= RF_THROUGH_PORTAL;
    else if (skyPass)
        entity->netState.renderfx |= RF_SKY_PASS;
    list->numbers[list->count++] = entity->netState.number;
}

bool ClusterVisible(const byte *pvs, int cluster) {
    if (!pvs)
        return true;
    if (cluster < 0)
        return false;
    return (pvs[cluster >> 3] & (1 << (cluster & 7))) != 0;
}

// What the walk over the entities finds with no viewer: every entity a snapshot may hold, in
// number order, with what decides whether a viewer gets it. The build's marks change no bit it
// reads, so within a frame pass (sv_entity_deltas.h) it is made once for all the clients, and
// outside a pass once a build; reading it instead of every entity's records made each client's
// walk touch a few cache lines an entity fewer.
enum CandidateFlags : unsigned {
    CANDIDATE_ALWAYS = 1,      // broadcast or sent always
    CANDIDATE_PARENT = 2,      // decided by its parent (the decider): taken with it, or by its place
    CANDIDATE_NO_MODEL = 4,    // nothing to draw or hear: dropped after the sky-origin step
    CANDIDATE_HEARD = 8,       // a loop sound heard everywhere
    CANDIDATE_SKY_ORIGIN = 16,
    CANDIDATE_PORTAL = 32,
};
struct Candidate {
    int number;
    int decider;  // the entity whose place decides: the entity itself or its parent
    unsigned flags;
    int area, area2;  // the decider's
    float radius;     // the decider's
    vec3_t centroid;  // the decider's
};
Candidate candidates[MAX_GENTITIES];
int candidateCount = 0;
bool candidatesMade = false;
uint64_t candidateSpan = 0;  // the frame pass span they were made in (0: this build)

void MakeCandidates() {
    candidateCount = 0;
    candidatesMade = true;
    candidateSpan = SV_FramePassSpan();
    for (int e = 0; e < sv.moduleEntityCount && e < MAX_GENTITIES; ++e) {
        GameEntity *entity = SV_GameEntityAt(e);
        if (!entity->active)
            continue;
        if (entity->netState.number != e) {
            Com_DevPrint("FIXING ENT->S.NUMBER!!!\n");
            entity->netState.number = e;
        }
        entity->serverFlags |= SVFLAG_CONSIDERED;
        if (!entity->inWorld || (entity->serverFlags & SVFLAG_HIDDEN))
            continue;
        int parentNum = entity->netState.parent;
        if (parentNum == ENTITYNUM_NONE)
            parentNum = entity->netState.secondaryParent;
        GameEntity *parent = nullptr;
        if (parentNum >= 0 && parentNum < sv.moduleEntityCount && parentNum < ENTITYNUM_NONE && parentNum != e) {
            parent = SV_GameEntityAt(parentNum);
            if ((parent->serverFlags & SVFLAG_HIDDEN) || (parent->netState.renderfx & RF_HIDE_CHILDREN))
                continue;
        }
        unsigned flags = 0;
        if (entity->netState.renderfx & RF_SKY_ORIGIN)
            flags |= CANDIDATE_SKY_ORIGIN;
        if (entity->serverFlags & (SVFLAG_BROADCAST | SVFLAG_SENDALWAYS))
            flags |= CANDIDATE_ALWAYS;
        else if (parent)
            flags |= CANDIDATE_PARENT;
        else if (!(entity->serverFlags & SVFLAG_NOMODELOK) && !entity->netState.modelindex && !entity->netState.loopSound)
            flags |= CANDIDATE_NO_MODEL;
        else if (entity->netState.loopSound && entity->netState.loopSoundMinDist == 10000.0f)
            flags |= CANDIDATE_HEARD;
        if ((flags & CANDIDATE_NO_MODEL) && !(flags & CANDIDATE_SKY_ORIGIN))
            continue;  // no viewer gets it, and it is no sky origin either
        if (entity->serverFlags & SVFLAG_PORTAL)
            flags |= CANDIDATE_PORTAL;
        Candidate &c = candidates[candidateCount++];
        c.number = e;
        c.decider = parent ? parentNum : e;
        c.flags = flags;
        const GameEntity *decider = parent ? parent : entity;
        c.area = sv.entities[c.decider].area;
        c.area2 = sv.entities[c.decider].area2;
        c.radius = decider->radius;
        Vec_Copy(decider->centroid, c.centroid);
    }
}

void AddEntitiesVisibleFromPoint(const vec3_t origin, ClientFrame *frame, EntityList *list, ServerEntity *portal,
                                 bool skyPass) {
    if (sv.state == SERVER_IDLE)
        return;
    uint64_t span = SV_FramePassSpan();
    if (!candidatesMade || candidateSpan != span)
        MakeCandidates();
    int leaf = svCollision.LeafForPoint(origin);
    int area = svCollision.LeafArea(leaf);
    int cluster = svCollision.LeafCluster(leaf);
    int length = svCollision.AreaMaskForArea(frame->areaMask, area);
    if (length > static_cast<int>(sizeof(frame->areaMask)))
        length = sizeof(frame->areaMask);
    if (length > frame->areaMaskLength)
        frame->areaMaskLength = length;
    const byte *pvs = svCollision.ClusterVisData(cluster);
    // Whether each area is connected to the viewer's, asked once a call (-1: not asked yet).
    signed char linked[256];
    std::memset(linked, -1, sizeof(linked));
    auto linkedTo = [&](int other) {
        if (other < 0 || other >= static_cast<int>(sizeof(linked)))
            return svCollision.AreasLinked(area, other) != 0;
        if (linked[other] < 0)
            linked[other] = svCollision.AreasLinked(area, other) != 0 ? 1 : 0;
        return linked[other] != 0;
    };

    for (int k = 0; k < candidateCount; ++k) {
        const Candidate &c = candidates[k];
        GameEntity *entity = SV_GameEntityAt(c.number);
        ServerEntity *sent = &sv.entities[c.number];
        if (c.flags & CANDIDATE_SKY_ORIGIN) {
            if (portal || skyPass || !sv.skyPortalEnabled)
                continue;
            if (skyOrigin && skyOrigin != entity)
                Com_RaiseError(SEVERITY_DROP, "SV_AddEntitiesVisibleFromPoint: duplicate sky origin");
            skyOrigin = entity;
        }
        if (c.flags & CANDIDATE_ALWAYS) {
            AddSnapshotEntity(sent, entity, list, portal, skyPass);
            continue;
        }
        const ServerEntity *deciderSent = &sv.entities[c.decider];
        if (c.flags & CANDIDATE_PARENT) {
            if (deciderSent->stamp == sv.snapshotStamp) {
                AddSnapshotEntity(sent, entity, list, portal, skyPass);
                continue;
            }
        } else {
            if (c.flags & CANDIDATE_NO_MODEL)
                continue;
            if (c.flags & CANDIDATE_HEARD) {
                AddSnapshotEntity(sent, entity, list, portal, skyPass);
                continue;
            }
        }
        if (!linkedTo(c.area) && !linkedTo(c.area2))
            continue;
        if (sv.farCullDistanceSquared) {
            vec3_t d;
            Vec_Subtract(c.centroid, origin, d);
            if (Vec_Dot(d, d) - c.radius * c.radius > static_cast<float>(sv.farCullDistanceSquared))
                continue;
        }
        bool visible = false;
        for (int i = 0; i < deciderSent->clusterCount && !visible; ++i)
            visible = ClusterVisible(pvs, deciderSent->clusters[i]);
        if (!visible && deciderSent->overflowCluster && deciderSent->clusterCount > 0)
            for (int v = deciderSent->clusters[deciderSent->clusterCount - 1]; v <= deciderSent->overflowCluster && !visible; ++v)
                visible = ClusterVisible(pvs, v);
        if (!visible)
            continue;
        if (sent->stamp == sv.snapshotStamp) {
            AddSnapshotEntity(sent, entity, list, portal, skyPass);
            continue;
        }
        AddSnapshotEntity(sent, entity, list, portal, skyPass);
        if ((c.flags & CANDIDATE_PORTAL) && sent != portal)
            AddEntitiesVisibleFromPoint(entity->netState.origin2, frame, list, sent, false);
    }
}

}  // namespace

void SV_BuildSnapshot(ClientRecord *client) {
    sv.snapshotStamp++;
    if (SV_FramePassSpan() == 0)
        candidatesMade = false;  // outside a frame pass the entities are walked again each build
    ClientFrame *frame = &client->frames[client->channel.nextToSend & (PACKET_BACKUP - 1)];
    frame->entityCount = 0;
    frame->firstEntity = svs.snapshotRingNext;
    frame->areaMaskLength = 0;
    std::memset(frame->areaMask, 0, sizeof(frame->areaMask));
    if (!client->gentity || client->state == CS_ZOMBIE)
        return;
    int n = static_cast<int>(client - svs.clients);
    const auto *ps = static_cast<const PlayerNetState *>(SV_GameClientAt(n));
    frame->playerState = *ps;
    vec3_t view;
    if (ps->pm_flags & 0x100) {
        Vec_Copy(ps->camera_origin, view);
    } else {
        Vec_Copy(ps->origin, view);
        view[2] += static_cast<float>(ps->viewheight);
    }
    static EntityList list;
    list.count = 0;
    skyOrigin = nullptr;
    AddSnapshotEntity(&sv.entities[n], client->gentity, &list, nullptr, false);
    AddEntitiesVisibleFromPoint(view, frame, &list, nullptr, false);
    if (skyOrigin) {
        vec3_t skyView;
        Vec_Copy(skyOrigin->netState.origin, skyView);
        AddEntitiesVisibleFromPoint(skyView, frame, &list, nullptr, true);
    }
    // The list is the viewer's own entity, then one ascending run for each point of view (the
    // eye, each portal, the sky): with the eye's alone, moving the first number into place sorts it.
    int *numbers = list.numbers;
    if (list.count > 1 && std::is_sorted(numbers + 1, numbers + list.count))
        std::rotate(numbers, numbers + 1, std::upper_bound(numbers + 1, numbers + list.count, numbers[0]));
    else
        std::sort(numbers, numbers + list.count);
    for (int i = 1; i < list.count; ++i)
        if (list.numbers[i] == list.numbers[i - 1])
            Com_RaiseError(SEVERITY_DROP, "SV_QsortEntityStates: duplicated entity");
    for (byte &b : frame->areaMask)
        b = static_cast<byte>(~b);
    frame->entityCount = 0;
    frame->firstEntity = svs.snapshotRingNext;
    for (int i = 0; i < list.count; ++i) {
        SV_StoreEntityRingState(svs.snapshotRingNext, SV_GameEntityAt(list.numbers[i])->netState);
        svs.snapshotRingNext++;
        frame->entityCount++;
    }
}

void SV_WritePendingCommands(ClientRecord *client, BitMessage *msg) {
    for (int i = client->reliableAcknowledge + 1; i <= client->reliableSequence; ++i) {
        MSG_WriteInt8(msg, svc_serverCommand);
        MSG_WriteInt32(msg, i);
        MSG_WriteString(msg, client->reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
    }
}

void SV_WriteSnapshotEntities(const ClientFrame *from, const ClientFrame *to, BitMessage *msg) {
    int oldIndex = 0, newIndex = 0;
    int oldCount = from ? from->entityCount : 0;
    // The deltas go through the shared encodings by ring index: equal pairs of states are
    // encoded once a frame.
    while (oldIndex < oldCount || newIndex < to->entityCount) {
        int oldNum = oldIndex < oldCount ? SV_RingEntityNumber(from->firstEntity + oldIndex) : 99999;
        int newNum = newIndex < to->entityCount ? SV_RingEntityNumber(to->firstEntity + newIndex) : 99999;
        if (newNum == oldNum) {
            SV_WriteRingDelta(msg, from->firstEntity + oldIndex, to->firstEntity + newIndex);
            ++oldIndex;
            ++newIndex;
        } else if (newNum < oldNum) {
            SV_WriteBaselineDelta(msg, &sv.entities[newNum].baseline, to->firstEntity + newIndex);
            ++newIndex;
        } else {
            MSG_WriteDeltaEntity(msg, SV_RingState(from->firstEntity + oldIndex), nullptr,
                                 true);
            ++oldIndex;
        }
    }
    MSG_WriteBits(msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
}

void SV_WriteSnapshotAt(ClientRecord *client, BitMessage *msg, int serverTime) {
    int sequence = client->channel.nextToSend;
    ClientFrame *frame = &client->frames[sequence & (PACKET_BACKUP - 1)];
    const ClientFrame *base = nullptr;
    int distance = 0;
    if (client->deltaBase > 0 && client->state == CS_ACTIVE) {
        // deltaBase was checked against the messages sent when it arrived; a stale base is refused.
        int age = sequence - client->deltaBase;
        const ClientFrame *candidate = &client->frames[client->deltaBase & (PACKET_BACKUP - 1)];
        if (client->deltaBase <= client->gamestateMessage) {
            // The gamestate and what came before it carry no snapshot to build on.
            Com_DevPrint("%s: Delta request from out of date packet.\n", SV_Printable(client->name));
        } else if (age <= 0 || age >= DELTA_MAX_AGE) {
            Com_DevPrint("%s: Delta request from out of date packet.\n", SV_Printable(client->name));
        } else if (candidate->firstEntity <= svs.snapshotRingNext - svs.snapshotRingWindow ||
                   candidate->firstEntity < svs.levelRingStart) {
            // Overwritten since, or built in an earlier level.
            Com_DevPrint("%s: Delta request from out of date entities.\n", SV_Printable(client->name));
        } else {
            base = candidate;
            distance = age;
        }
    }
    int flags = svs.levelToggleBit;
    if (client->rateLimited)
        flags |= SNAP_RATE_DELAYED;
    if (client->state != CS_ACTIVE)
        flags |= SNAP_NOT_ACTIVE;
    MSG_WriteInt8(msg, svc_snapshot);
    MSG_WriteInt32(msg, client->clientCommandSequence);
    MSG_WriteInt32(msg, serverTime);
    MSG_WriteInt8(msg, std::min(sv.frameRemainder, 255));
    MSG_WriteInt8(msg, distance);
    MSG_WriteInt8(msg, flags);
    MSG_WriteInt8(msg, frame->areaMaskLength);
    MSG_WriteBytes(msg, frame->areaMask, frame->areaMaskLength);
    MSG_WritePlayerStateDelta(msg, base ? &base->playerState : nullptr, &frame->playerState);
    SV_WriteSnapshotEntities(base, frame, msg);
    MSG_WriteSnapSounds(msg, client->sounds, client->soundCount);
    if (client->locationPending && client->locationPrint[0]) {
        MSG_WriteInt8(msg, svc_locprint);
        MSG_WriteInt16(msg, client->locationX);
        MSG_WriteInt16(msg, client->locationY);
        MSG_WriteString(msg, client->locationPrint);
        client->locationPending = false;
    } else if (client->centerPrint[0]) {
        MSG_WriteInt8(msg, svc_centerprint);
        MSG_WriteString(msg, client->centerPrint);
    }
    int pad = static_cast<int>(Cvar_FloatValue("sv_padPackets"));
    for (int i = 0; i < pad; ++i)
        MSG_WriteInt8(msg, svc_nop);
}

void SV_TransmitToClient(BitMessage *msg, ClientRecord *client) {
    ClientFrame *frame = &client->frames[client->channel.nextToSend & (PACKET_BACKUP - 1)];
    frame->byteCount = msg->curSize;
    frame->sentTime = svs.time;
    frame->ackTime = -1;
    Netchan_Send(&client->channel, msg->curSize, msg->data);
    if (!NET_IsLoopback(client->channel.remote)) {
        int d = SV_RateDelay(client, msg->curSize);
        if (d < client->snapshotInterval) {
            d = client->snapshotInterval;
            client->rateLimited = false;
        } else {
            client->rateLimited = true;
        }
        client->nextSnapshotTime = svs.time + d;
        if (client->state != CS_ACTIVE && client->nextSnapshotTime < svs.time + 1000)
            client->nextSnapshotTime = svs.time + 1000;
    } else if (client->state == CS_ACTIVE) {
        client->nextSnapshotTime = svs.time + 1000 / (sv_fps->integer > 0 ? sv_fps->integer : 10);
    }
}

void SV_SendSnapshotToClient(ClientRecord *client) {
    SV_BuildSnapshot(client);
    if (client->gentity && (client->gentity->serverFlags & SVFLAG_BOT))
        return;
    static byte buffer[MAX_MSGLEN];
    BitMessage msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    msg.allowOverflow = true;
    SV_WritePendingCommands(client, &msg);
    SV_WriteSnapshot(client, &msg);
    client->soundCount = 0;
    client->centerPrint[0] = 0;
    client->locationPrint[0] = 0;
    if (msg.overflowed) {
        Com_Print("WARNING: msg overflowed for %s\n", SV_Printable(client->name));
        MSG_Reset(&msg);
    }
    SV_TransmitToClient(&msg, client);
}

void SV_SendSnapshots() {
    // One frame's snapshots share their entity comparisons and encodings and leave in one batch
    // of datagrams (closed on an error too, so nothing stays queued). Nothing in the pass calls
    // the game module, so the entity states change only in the marks the build sets.
    struct FramePass {
        FramePass() {
            SV_BeginFramePass();
            NET_BeginSendBatch();
        }
        ~FramePass() {
            NET_EndSendBatch();
            SV_EndFramePass();
        }
    } pass;
    for (int i = 0; i < SV_MaxClients(); ++i) {
        ClientRecord *client = &svs.clients[i];
        // A primed remote client is sent messages too (paced to one a second), so that its
        // acknowledgements move past a gamestate the network lost and the gamestate is sent again.
        bool served = client->state == CS_ACTIVE ||
                      (client->state == CS_PRIMED && !NET_IsLoopback(client->channel.remote));
        if (served && svs.time >= client->nextSnapshotTime)
            SV_SendSnapshotToClient(client);
    }
}
