// Authorisation of real-time subscriptions: a user may listen to its own private channel only.
import { authenticate, isReply, json, refusal, type RouteModule } from '../http';
import { isRecord } from '../validate';
import { signSubscription, userChannel } from '../realtime/keys';

export const broadcastingRoutes: RouteModule = (add) => {
  add('POST', '/api/broadcasting/auth', (req, state) => {
    const user = authenticate(req, state);
    if (isReply(user)) return user;
    const socketId = isRecord(req.body) ? req.body.socket_id : undefined;
    const channel = isRecord(req.body) ? req.body.channel_name : undefined;
    if (typeof socketId !== 'string' || !/^\d+\.\d+$/.test(socketId) || typeof channel !== 'string') {
      return refusal(422, 'The given data was invalid.', { socket_id: ['The socket id field is required.'] });
    }
    if (channel !== userChannel(user.id)) return refusal(403, 'This action is unauthorized.');
    return json(200, { auth: signSubscription(socketId, channel) });
  });
};
