#pragma once
// The Modern circuit's surroundings, laid out from its sampled line: office towers
// and flats along the outside with windows in their vertex colours, warehouses and a
// container yard by the quay, a harbour basin with cranes, a rail bridge over the
// avenue, jersey barriers, fences, street lamps and a paved ground out to the edge of
// the world. The day and night copies share one layout; the night copy lights the
// lamps (eng::Light, night only), glows their heads and lights some of the windows;
// the day copy raced under the night sky is an evening with the lamps on.
//
// Under each environment object:
//   Ground            the paved ground and the harbour water, no collider (the track's
//                     terrain carries the ground's)
//   Block1..          painted scenery, one merged mesh per area ("painted")
//   Glow1..           night only: lit windows and lamp heads ("painted_glow")
//   Dusk/DuskGlow1..  day only: the lamp heads and a third of the windows, shown while
//                     the sky is the night one (an evening race, LitUnderNightSky)
//   Solid             one static mesh collider round everything a quad can reach
//   Lamps/Lamp1..     the street lamps' point lights, lit under a night sky (by day
//                     and night copies alike)
// Nothing stands on the road or its kerbs below the bridge deck.

#include <string>

namespace eng {
class GameObject;
class Scene;
}  // namespace eng

namespace content {

namespace track {
struct TrackGeometry;
}

// What is wrong with the scenery file (data/scenery/modern.scenery: the bridge, the
// container yard, the cranes), or empty when it reads.
std::string modernSceneryProblem();

void buildModernScenery(eng::Scene& scene, eng::GameObject& envDay, eng::GameObject& envNight,
                        const track::TrackGeometry& circuit);

}  // namespace content
