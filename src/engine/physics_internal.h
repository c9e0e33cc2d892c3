// What the physics world's files share: the mesh-tree worker, small helpers on Bullet's objects.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/math.h"
#include "engine/physics_world.h"

namespace eng {

// Builds static meshes' trees on one worker thread, in the order they were handed
// over; finish() builds the rest on the calling thread alongside it and returns once
// every tree is built, as does the destructor, which also ends the worker. Nothing
// else may touch a shape's tree until then.
class MeshTrees {
  public:
    MeshTrees() = default;
    MeshTrees(const MeshTrees&) = delete;
    MeshTrees& operator=(const MeshTrees&) = delete;
    ~MeshTrees() {
        finish();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (worker_.joinable()) worker_.join();
    }

    void add(btBvhTriangleMeshShape* shape) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(shape);
        }
        if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
        wake_.notify_one();
    }

    void finish() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!queue_.empty()) buildNext(lock);
        done_.wait(lock, [this] { return building_ == 0; });
    }

  private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            buildNext(lock);
        }
    }
    // Takes the next shape off the queue and builds its tree outside the lock.
    void buildNext(std::unique_lock<std::mutex>& lock) {
        btBvhTriangleMeshShape* shape = queue_.front();
        queue_.pop_front();
        ++building_;
        lock.unlock();
        shape->buildOptimizedBvh();
        lock.lock();
        --building_;
        if (building_ == 0) done_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable wake_;  // work for the worker, or stop
    std::condition_variable done_;  // a tree was finished
    std::deque<btBvhTriangleMeshShape*> queue_;
    int building_ = 0;
    bool stop_ = false;
    std::thread worker_;
};

inline PhysicsOwner ownerKind(const btCollisionObject* o) {
    return static_cast<PhysicsOwner>(o->getUserIndex());
}

// Bullet's body origin is the centre of mass: the object's pose shifted by it.
inline btTransform bodyPose(const glm::vec3& position, const glm::quat& rotation,
                            const glm::vec3& centerOfMass) {
    return btTransform(toBt(rotation), toBt(position + rotation * centerOfMass));
}

inline bool isTriggerObject(const btCollisionObject* o) {
    return (o->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) != 0;
}

}  // namespace eng
