// The launcher page renders in the web view only: no server rendering, no prerendering.
export const ssr = false;
export const prerender = false;
